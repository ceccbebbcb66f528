// The ADIF reader on a file that arrives in pieces: the same records, fields and refusals as on
// the whole text in memory, wherever the pieces end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/station/adif.h"

namespace {

// A text handed out `piece` bytes at a time, with no whole text to take views of.
class PieceSource final : public station::AdifSource {
 public:
  PieceSource(std::string text, size_t piece) : text_(std::move(text)), piece_(piece) {}
  uint64_t Size() const override { return text_.size(); }
  pc::Result<size_t> Read(char* out, size_t room) override {
    const size_t got = std::min({room, piece_, text_.size() - at_});
    text_.copy(out, got, at_);
    at_ += got;
    return got;
  }

 private:
  std::string text_;
  size_t piece_;
  size_t at_ = 0;
};

// Everything the reader handed on, one line per record and per field, the header first.
std::vector<std::string> Lines(station::AdifSource& source) {
  std::vector<std::string> lines;
  station::AdifReader reader(source);
  station::AdifRecord r;
  while (reader.Next(r)) {
    std::string line = std::to_string(r.number) + " [" + std::string(r.error) + "]";
    for (const auto& f : r.fields) {
      line += " " + std::string(f.name) + ":" + std::string(f.type) + "=" + std::string(f.data);
    }
    lines.push_back(line);
  }
  std::string header = "header";
  for (const auto& f : reader.header())
    header += " " + std::string(f.name) + "=" + std::string(f.data);
  lines.insert(lines.begin(), header);
  lines.push_back(reader.status().ok() ? "ok" : "refused: " + reader.status().message());
  return lines;
}

std::vector<std::string> InMemory(const std::string& text) {
  station::AdifText source(text);
  return Lines(source);
}

TEST(AdifStream, PiecesGiveWhatTheWholeTextGives) {
  const std::vector<std::string> texts = {
      "Log <ADIF_VER:5>3.1.4 <PROGRAMID:4>TEST<EOH>\n<CALL:6>DL1ABC <QSO_DATE:8:D>20240131<EOR>",
      "<CALL:4>K1AB<EOR>\r\n\x1A<CALL:4>K2AB<EOR>",           // Ctrl-Z ends the file
      "<COMMENT:1>\x1A<CALL:4>K1AB<EOR>",                     // inside data it is data
      "<CALL:4>K1AB<COMMENT:99999999999>x<CALL:4>K2AB<EOR>",  // past the end of the file
      "<CALL:20>K1AB<QSO_DATE:8>20240101<EOR>",               // a lying length
      "<a b> << <:1>x <CALL:4>K1AB<EOR><CALL:4>K2AB",         // no field; no <EOR>
      "<CALL:4>K1AB<EOR><EOH><CALL:4>K2AB<eoh><EOR>",         // an <EOH> after a record
      "no field at all",
      "",
      "<COMMENT:3000000>" + std::string(3000000, 'x') + "<CALL:4>K1AB<EOR>",
  };
  for (const std::string& text : texts) {
    const std::vector<std::string> whole = InMemory(text);
    for (const size_t piece : {size_t(1), size_t(7), size_t(128), size_t(1) << 20}) {
      PieceSource source(text, piece);
      EXPECT_EQ(Lines(source), whole) << text.substr(0, 60) << " in pieces of " << piece;
    }
  }

  // Texts made of the pieces of the form at random, cut at random.
  const std::vector<std::string> parts = {"<CALL:4>K1AB",
                                          "<EOR>",
                                          "<EOH>",
                                          "<NAME:3>J\xC3\xBC",
                                          "<",
                                          ">",
                                          ":",
                                          "<FREQ:6:N>14.195",
                                          " ",
                                          "\r\n",
                                          "<X:99>",
                                          "<QSO_DATE:8>20240101",
                                          "\x1A",
                                          "<TIME_ON:4>1200"};
  std::mt19937 rng(17);
  for (int t = 0; t < 300; ++t) {
    std::string text;
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) text += parts[rng() % parts.size()];
    PieceSource source(text, 1 + rng() % 16);
    EXPECT_EQ(Lines(source), InMemory(text)) << text;
  }
}

TEST(AdifStream, ARecordBeyondTheLimitIsRefusedWholeAndTheNextIsRead) {
  const std::string huge(station::kAdifMaxRecordBytes, 'x');
  for (const std::string& text : {"<CALL:4>K1AB<COMMENT:" + std::to_string(huge.size()) + ">" +
                                      huge + "<NAME:2>AB<EOR><CALL:4>K2AB<EOR>",
                                  "<CALL:4>K1AB " + huge + "<EOR><CALL:4>K2AB<EOR>"}) {
    PieceSource source(text, 1 << 16);
    const std::vector<std::string> lines = Lines(source);
    ASSERT_EQ(lines.size(), 4u) << lines[0];
    EXPECT_EQ(lines[1], "1 [more than 8 MB]");
    EXPECT_EQ(lines[2], "2 [] CALL:=K2AB");
    EXPECT_EQ(lines[3], "ok");
  }
}

}  // namespace
