#pragma once
// Whole pictures in a picture store, for the tools: read a picture back as its PCX file,
// replace or delete one in a single transaction, create an empty store. (The listing of the
// picture names is the display's: ListPictureNames in display/picture_store.h.)
#include <cstdint>
#include <string>
#include <vector>

#include "display/pcx.h"
#include "display/picture_records.h"
#include "platform/status.h"

struct StoredPicture {
  pcx::HeaderInfo header;
  std::vector<uint8_t> file;  // the PCX file (ReadStoredPicture only)
  size_t size = 0;            // bytes of the PCX file, as ReadStoredPicture gives it
  uint32_t chunks = 0;        // chunks after chunk 0
  bool exact_size = false;    // the size trailer was there: `file` is the file byte for byte
};

// Chunk 0 of `name` in the open picture store, with its header checked (manufacturer 10,
// run-length encoding), and the file's size and chunk count; the file itself is not read (so a
// size claimed by the record costs nothing). A failure names the picture.
pc::Result<StoredPicture> ReadStoredHeader(const std::string& name);
// The whole PCX file of `name`: chunk 0's header and chunks 1..n. Without a size trailer (a
// picture written by another program) the chunks are taken until the first missing one and the
// file keeps the last chunk's padding.
pc::Result<StoredPicture> ReadStoredPicture(const std::string& name);

// Stores `pcx_file` as picture `name` in the keyed file `store_name`, replacing every record of
// a picture of that name, through the writer's journal in one transaction: afterwards the store
// holds either the old picture or the new one, never a mix. The store is created empty first
// when it has no data file (`created` tells). The picture store must not be open unpaused in
// this program (the writer would wait for its lock). The engine must be started. A failure the
// store reported carries its status code (10310 / 10315: another program has the store). A
// failure after the change was complete (the emptied journal could not be removed, say) is no
// failure: ok, and `notes` hears "done, but ..." and what went wrong.
pc::Status ReplacePicture(const std::string& store_name, const std::string& name,
                          const std::vector<uint8_t>& pcx_file, bool* created,
                          const pc::Diagnostics& notes = nullptr);
// Several pictures in one transaction: afterwards the store holds all the new pictures or none.
struct PictureFile {
  std::string name;
  std::vector<uint8_t> pcx_file;
};
pc::Status ReplacePictures(const std::string& store_name, const std::vector<PictureFile>& pictures,
                           bool* created, const pc::Diagnostics& notes = nullptr);
// As ReplacePictures, but a picture whose name the store already holds, as read while the writer
// holds the store, is kept and the given one skipped: another program's picture is never
// replaced. `added` counts the pictures stored.
pc::Status AddMissingPictures(const std::string& store_name,
                              const std::vector<PictureFile>& pictures, size_t& added);
// Removes every record and key of picture `name`, in one transaction. `found` tells whether
// there was anything to remove.
pc::Status DeletePicture(const std::string& store_name, const std::string& name, bool* found,
                         const pc::Diagnostics& notes = nullptr);
// Creates an empty picture store under `store_name` (record length 1039, the two indexes).
pc::Status CreatePictureStoreNamed(const std::string& store_name);
