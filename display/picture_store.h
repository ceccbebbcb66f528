#pragma once
// Access to the picture store "ZIM20107" (layout and keys in picture_records.h). Each operation
// brackets its store calls with the `ClockDisplayMode` rule (clock/clock_bracket.h), so the tick
// handler never draws on the text screen while the store works.
#include <cstdint>
#include <string>

#include "display/picture_records.h"
#include "store/store.h"

// Opens "ZIM20107", creating it empty first when it cannot be opened. Always true.
bool OpenPictureStore();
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

// The store as a record source (what `DisplayState::Source` = nullptr means).
PictureRecordSource& PictureStoreSource();
