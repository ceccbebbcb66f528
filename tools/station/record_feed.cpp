/*
 * Copies ADIF records into slices and hands them to the import, from a background thread where
 * there is one, else by reading within Next. Both ways go through ReadSlice, which also fills in
 * the own station's fields at the first record and the parse status at the end.
 */
#include "tools/station/record_feed.h"

#include "tools/station/adif_contact.h"

namespace station {

void RecordSlice::clear() {
  bytes.clear();
  fields.clear();
  records.clear();
}

void RecordSlice::Add(const AdifRecord& r) {
  Record rec;
  rec.number = r.number;
  rec.first_field = fields.size();
  rec.field_count = r.fields.size();
  rec.error = r.error;
  const auto keep = [&](std::string_view v) {
    // Offsets rather than pointers, since `bytes` may move as it grows; 32 bits limit the text of
    // a slice to 4 GB.
    const auto at = uint32_t(bytes.size());
    bytes.append(v);
    return at;
  };
  for (const AdifField& f : r.fields) {
    Field field;
    field.name_at = keep(f.name);
    field.name_size = uint32_t(f.name.size());
    field.type_at = keep(f.type);
    field.type_size = uint32_t(f.type.size());
    field.data_at = keep(f.data);
    field.data_size = uint32_t(f.data.size());
    fields.push_back(field);
  }
  records.push_back(std::move(rec));
}

// The views point into `bytes`, so they hold only until the slice is changed or destroyed.
void RecordSlice::FieldsOf(size_t i, std::vector<AdifField>& out) const {
  out.clear();
  const Record& rec = records[i];
  for (size_t f = rec.first_field; f < rec.first_field + rec.field_count; ++f) {
    const Field& x = fields[f];
    out.push_back({std::string_view(bytes.data() + x.name_at, x.name_size),
                   std::string_view(bytes.data() + x.type_at, x.type_size),
                   std::string_view(bytes.data() + x.data_at, x.data_size)});
  }
}

RecordFeed::RecordFeed(AdifSource& source) : reader_(source), slices_(kSlicesAhead) {
  task_ = pc::BackgroundTask::OnThread([this] {
    try {
      RecordSlice slice;
      for (bool more = true; more;) {
        more = ReadSlice(slice);
        // The last slice may be partly filled, so it is pushed even when `more` is already false;
        // a refused push ends the reading.
        if (slice.size() > 0 && !slices_.Push(std::move(slice))) break;
        slice = RecordSlice();
      }
    } catch (...) {
      // Closed on failure too, so that a Next waiting for a slice gets on to Wait, where the
      // exception comes out.
      slices_.Close();
      throw;
    }
    slices_.Close();
  });
}

bool RecordFeed::Next(RecordSlice& slice) {
  slice.clear();
  if (task_) {
    if (slices_.Pop(slice)) return true;
    task_->Wait();  // throws what the reading threw
    return false;
  }
  if (done_) return false;
  done_ = !ReadSlice(slice);
  // A file of 5000 records gives 4096, then 904 with done_ set, and the call after that returns
  // false.
  return slice.size() > 0 || !done_;
}

void RecordFeed::Stop() {
  // Cancelling must come before Wait, or a reader held up at a full queue would never finish.
  slices_.Cancel();
  if (task_) {
    try {
      task_->Wait();
    } catch (...) {
      // what the reading threw matters no more
    }
    task_.reset();
  }
}

bool RecordFeed::ReadSlice(RecordSlice& slice) {
  AdifRecord r;
  while (slice.size() < kSlice) {
    if (!reader_.Next(r)) {
      // A file without records still gets its header's fields.
      if (!any_record_) OwnFields(reader_.header(), {});
      reading_.parsed = reader_.status();
      return false;
    }
    if (!any_record_) {
      any_record_ = true;
      OwnFields(reader_.header(), r.fields);
    }
    slice.Add(r);
  }
  return true;
}

void RecordFeed::OwnFields(std::span<const AdifField> header, std::span<const AdifField> first) {
  reading_.header_locator = OwnLocatorOf(header);
  reading_.header_call = OwnCallOf(header);
  reading_.first_locator = OwnLocatorOf(first);
  reading_.first_call = OwnCallOf(first);
  reading_.origin = OriginOf(header);
}

}  // namespace station
