#include "store/recovery.h"

#include <algorithm>

#include "platform/bytes.h"
#include "store/dos_file.h"
#include "store/format.h"
#include "store/names.h"
#include "store/sharing.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer_status.h"

namespace store {

namespace f = format;

namespace {

// The new header values of one index, and the loose pages that go onto its chain.
struct IndexPlan {
  std::vector<int32_t> to_chain;
  int32_t used = 0;
  int32_t free_count = 0;
  int32_t free_head = -1;
  bool header_changes = false;
};

// What mending the file takes, worked out from the checker's summary before anything changes.
struct Plan {
  uint32_t record_slots = 0;  // the data file's new length in slots
  int32_t used = 0;
  int32_t free_count = 0;
  bool data_header_changes = false;
  uint32_t page_groups = 0;  // the index file's new length in groups
  std::vector<IndexPlan> indexes;
  bool counts_change = false;  // beyond what giving back space implies
};

Plan MakePlan(const KeyedFileSummary& s, RecoveryReport& report) {
  Plan plan;
  const int64_t slots = s.record_slots > 0 ? int64_t{s.record_slots} - 1 : 0;
  const int64_t not_free = slots - s.chain_slots;
  plan.record_slots = s.record_slots - s.loose_slots;
  plan.used = s.used_count;
  plan.free_count = s.free_count;
  // With loose slots at the end the counts are right as they stand; otherwise used and free
  // count must account for every slot.
  const bool used_wrong =
      s.loose_slots == 0 && (s.used_count < 0 || s.used_count < s.records_named ||
                             int64_t{s.used_count} + s.chain_slots != slots);
  if (used_wrong) {
    plan.used = static_cast<int32_t>(not_free);
    report.counts_set.push_back("data file: used count " + std::to_string(s.used_count) + " -> " +
                                std::to_string(plan.used));
  }
  if (s.free_count != s.chain_slots) {
    plan.free_count = static_cast<int32_t>(s.chain_slots);
    report.counts_set.push_back("data file: free count " + std::to_string(s.free_count) + " -> " +
                                std::to_string(plan.free_count));
  }
  plan.data_header_changes = plan.used != s.used_count || plan.free_count != s.free_count;
  plan.counts_change = plan.data_header_changes;

  // Page groups are shared by all indexes: a group goes only when no index uses its page.
  int32_t last_page = 0;
  for (const IndexSummary& ix : s.indexes) last_page = std::max(last_page, ix.last_page_in_use);
  plan.page_groups = s.page_groups == 0 ? 0 : static_cast<uint32_t>(last_page) + 1;
  for (size_t k = 0; k < s.indexes.size(); ++k) {
    const IndexSummary& ix = s.indexes[k];
    IndexPlan p;
    for (const int32_t page : ix.loose_pages) {
      if (static_cast<uint32_t>(page) < plan.page_groups) p.to_chain.push_back(page);
    }
    p.used = static_cast<int32_t>(ix.tree_pages);
    p.free_count = static_cast<int32_t>(ix.chain_pages + static_cast<int64_t>(p.to_chain.size()));
    p.free_head = p.to_chain.empty() ? ix.free_head : p.to_chain.front();
    const std::string label = "index " + std::to_string(k + 1);
    if (p.used != ix.used_count) {
      report.counts_set.push_back(label + ": used count " + std::to_string(ix.used_count) + " -> " +
                                  std::to_string(p.used));
      plan.counts_change = true;
    }
    if (ix.free_count != ix.chain_pages) {
      report.counts_set.push_back(label + ": free count " + std::to_string(ix.free_count) + " -> " +
                                  std::to_string(p.free_count));
      plan.counts_change = true;
    }
    p.header_changes =
        p.used != ix.used_count || p.free_count != ix.free_count || p.free_head != ix.free_head;
    plan.indexes.push_back(std::move(p));
  }
  return plan;
}

int16_t CommitAll(DosFile& file) { return file.Commit(); }

// Patches the counts of a header of `size` bytes at `offset` (the head, count and used count
// stand at the same places in data and index headers).
int16_t WriteCounts(DosFile& file, uint32_t offset, int32_t free_head, int32_t free_count,
                    int32_t used) {
  uint8_t raw[12];
  pc::StoreS32(raw + 0, free_head);
  pc::StoreS32(raw + 4, free_count);
  pc::StoreS32(raw + 8, used);
  static_assert(f::kDataFreeHead == 0 && f::kDataFreeCount == 4 && f::kDataUsedCount == 8);
  static_assert(f::kIndexFreeHead == 0 && f::kIndexFreeCount == 4 && f::kIndexUsedCount == 8);
  return file.WriteAt(offset, raw, sizeof raw);
}

int16_t Carry(const FileNames& names, const KeyedFileSummary& s, const Plan& plan,
              RecoveryReport& report) {
  if (!s.indexes.empty()) {
    DosFile index;
    if (const int16_t e = index.Open(names.index, true)) return e;
    uint32_t group_size = 0;
    std::vector<uint32_t> offsets;
    for (const IndexSummary& ix : s.indexes) {
      offsets.push_back(group_size);
      group_size += static_cast<uint32_t>(ix.page_size);
    }
    // Loose pages into their chains first, then the headers that count them.
    bool linked = false;
    for (size_t k = 0; k < plan.indexes.size(); ++k) {
      const std::vector<int32_t>& pages = plan.indexes[k].to_chain;
      for (size_t i = 0; i < pages.size(); ++i) {
        uint8_t link[4];
        pc::StoreS32(link, i + 1 < pages.size() ? pages[i + 1] : s.indexes[k].free_head);
        const uint32_t at = static_cast<uint32_t>(pages[i]) * group_size + offsets[k];
        if (const int16_t e = index.WriteAt(at, link, sizeof link)) return e;
        linked = true;
      }
      report.pages_freed += static_cast<uint32_t>(pages.size());
    }
    if (linked) {
      if (const int16_t e = CommitAll(index)) return e;
    }
    bool headers = false;
    for (size_t k = 0; k < plan.indexes.size(); ++k) {
      const IndexPlan& p = plan.indexes[k];
      if (!p.header_changes) continue;
      if (const int16_t e = WriteCounts(index, offsets[k], p.free_head, p.free_count, p.used)) {
        return e;
      }
      headers = true;
    }
    if (headers) {
      if (const int16_t e = CommitAll(index)) return e;
    }
    if (plan.page_groups < s.page_groups) {
      if (const int16_t e = index.Truncate(plan.page_groups * group_size)) return e;
      if (const int16_t e = CommitAll(index)) return e;
      report.index_groups_cut = s.page_groups - plan.page_groups;
    }
    if (const int16_t e = index.Close()) return e;
  }

  DosFile data;
  if (const int16_t e = data.Open(names.data, true)) return e;
  if (plan.data_header_changes) {
    if (const int16_t e = WriteCounts(data, 0, s.free_head, plan.free_count, plan.used)) return e;
    if (const int16_t e = CommitAll(data)) return e;
  }
  if (plan.record_slots < s.record_slots) {
    if (const int16_t e =
            data.Truncate(plan.record_slots * static_cast<uint32_t>(s.record_length))) {
      return e;
    }
    if (const int16_t e = CommitAll(data)) return e;
    report.data_slots_cut = s.record_slots - plan.record_slots;
  }
  return data.Close();
}

}  // namespace

int16_t MendKeyedFile(std::string_view name, bool space_only, RecoveryReport& report) {
  report.counts_set.clear();
  report.faults_left.clear();
  KeyedFileSummary summary;
  std::vector<std::string> faults;
  if (const int16_t s = CheckKeyedFile(name, summary, faults)) return s;
  if (summary.mendable_faults == 0 && summary.other_faults == 0) return status::kOk;
  if (summary.other_faults > 0) {
    report.faults_left = std::move(faults);
    return writer_status::kDamaged;
  }
  RecoveryReport planned;
  const Plan plan = MakePlan(summary, planned);
  if (space_only && plan.counts_change) {
    report.faults_left = std::move(faults);
    return writer_status::kDamaged;
  }
  report.counts_set = std::move(planned.counts_set);
  if (const int16_t s = Carry(DeriveFileNames(name), summary, plan, report)) return s;
  // What the checker says now is what the file is.
  if (const int16_t s = CheckKeyedFile(name, summary, faults)) return s;
  report.faults_left = std::move(faults);
  return report.faults_left.empty() ? status::kOk : writer_status::kDamaged;
}

int16_t RecoverKeyedFile(std::string_view name, RecoveryReport& report) {
  report = {};
  // The file to itself before the journal is looked at: a journal a live writer is filling is
  // locked with its data file, and is never taken for one left by a crash.
  StoreHold hold;
  if (const int16_t s = hold.Take(name); s != status::kOk && s != status::kFileNotFound) return s;
  if (const int16_t s = InspectJournal(name, report.journal)) return s;
  report.journal_inspected = true;
  KeyedFile file = nullptr;
  OpenKeyedFile(file, name, kReadWrite, kNotReadOnly2, kNoJournal, kNotShared);
  if (!StoreOk) return StoreError;
  CloseKeyedFile(file);
  if (!StoreOk) return StoreError;
  return MendKeyedFile(name, false, report);
}

}  // namespace store
