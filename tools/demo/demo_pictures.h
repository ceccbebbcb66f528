#pragma once
// The bundled demo pictures, drawn by our own code:
//   "UHR"       the dual clock's background: two dial faces centred at (190, 252) and
//               (436, 252) for hands of up to 90 pixels, hour marks, numerals, and the label
//               panel around x 255..379, baseline 450
//   "DEMO"      a plain picture for trying the key loop, the line, the label and colour modes
//   "DEMO-UMR"  its outline version (DEMO + "-UMRIS" cut to 8 characters), what Ctrl-P prints
#include "display/pcx.h"

namespace demo {

pcx::Picture16 ClockPicture();
pcx::Picture16 DemoPicture();
pcx::Picture16 DemoOutlinePicture();

}  // namespace demo
