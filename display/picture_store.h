#pragma once
// Access to the picture store "ZIM20107" (layout and keys in picture_records.h). Each operation
// brackets its store calls with the `ClockDisplayMode` rule (clock/store_access_bracket.h), so
// the tick handler never draws on the text screen while the store works.
#include <cstdint>
#include <string>
#include <vector>

#include "display/picture_records.h"
#include "platform/status.h"
#include "store/store.h"

// Opens "ZIM20107", creating it empty first when it has no data file. A store whose files are
// there but cannot be opened is left exactly as it is (PictureStoreProblem tells why). Once
// open, the store is paused (store::PauseKeyedFile): other programs may write while the clock
// runs. Always true.
bool OpenPictureStore();
// Gives the open store's lock up after a picture has been read (see OpenPictureStore).
void PausePictureStore();
// Why the picture store cannot be read, as one line for standard error that names the status
// and the commands that examine and repair the store (`folder` is where it was looked for);
// empty when nothing stands in the way.
std::string PictureStoreProblem(const std::string& folder);
bool CreatePictureStore();  // runs only inside OpenPictureStore's bracket
bool ClosePictureStore();   // StoreOk after the close
void ReadPictureRecord(int32_t ref, PictureRecord& dest);
void FindPictureRecord(int16_t key_no, const std::string& key, int32_t& ref);
void ResetPictureIndex(int16_t key_no);
bool PictureStoreIsOpen();

// For tools: opens an existing picture store under another name (no create); StoreOk. The
// reader and the wrappers above then work on it until `ClosePictureStore`.
bool OpenPictureStoreNamed(const std::string& name, bool read_only);
// The handle of the open picture store (nullptr while none is open), for index walks.
store::KeyedFile PictureStoreFile();

// The names of the pictures in the open picture store, in key order. Index 1 holds
// "NAME/chunk" keys, so one picture's keys stand together: after the first of them a seek to
// NAME + "0" ('/' + 1) jumps over the rest, one seek per picture.
pc::Result<std::vector<std::string>> ListPictureNames();

// The store as a record source (what `DisplayState::Source` = nullptr means).
PictureRecordSource& PictureStoreSource();
