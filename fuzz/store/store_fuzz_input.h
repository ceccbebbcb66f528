#pragma once
// Arbitrary data, index and journal files opened and walked by the engine, judged by the checker
// and the journal inspection, and updated by the writer: none of them may crash, hang or touch
// memory outside their buffers, and files the checker finds sound must stay sound after the
// writer's updates (a trap otherwise).
//
// Input: u16 length of the data file, its bytes, u16 length of the journal, its bytes (none
// when 0), and the index file as the rest. The files are written into `dir` as F.DAT, F.DIA
// and F.DIX. Starts the engine if it is not running; leaves it running.
#include <cstddef>
#include <cstdint>
#include <filesystem>

void RunStoreFuzzInput(const std::filesystem::path& dir, const uint8_t* data, size_t size);
