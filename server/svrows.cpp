// svrows.cpp - the cursor of a query: its rows read from SQLite as they are
// needed, coerced to the column types and kept encoded, and the row blocks
// made of them (see svsql.h).
//
// A held row is exactly the bytes it has in a block of kind 6:
//
//   offset   size  field
//   0        2C    one u16 offset word per column: value class << 12 | end
//                  offset of the value (12 bits), counted from the row's start
//   2C       ...   the values, back to back (value i from the end of i - 1)
//   end      0/1   a zero byte when the row's length is odd
//
// so a block is its 4-byte head, the head's copy and a run of held rows.
#include <sqlite3.h>

#include <algorithm>

#include "netrec.h"
#include "svsql.h"

namespace qv {
namespace {

constexpr u8 kRowBlockKind = 6;  // rows with their own offset tables, no OIDs
constexpr u16 kMaxBlockRows = 0xFFFF;
constexpr std::size_t kMaxFailureText = 79;  // a message argument's text

void PutHead(u8* p, u8 columns, u16 rows) {
    p[0] = kRowBlockKind;
    p[1] = columns;
    EncodeU16(p + 2, rows);
}

}  // namespace

SqlCursor::~SqlCursor() {
    if (longs_ != nullptr) longs_->release(this);
}

void SqlCursor::open(sqlite3_stmt* st, const std::vector<SvType>* types, bool rowReady,
                     LongStore* longs) {
    close();
    longs_ = longs;
    st_ = st;
    types_ = types;
    rowReady_ = rowReady;
    open_ = true;
}

void SqlCursor::close() {
    finish();
    if (longs_ != nullptr) longs_->release(this);
    open_ = false;
    forward_ = false;
    data_.clear();
    start_.clear();
    warn_.clear();
    first_ = 0;
    pos_ = 0;
    err_ = 0;
    errText_.clear();
    errColumn_ = 0;
}

void SqlCursor::finish() {
    if (st_ != nullptr) sqlite3_reset(st_);
    st_ = nullptr;
    rowReady_ = false;
}

bool SqlCursor::readRow() {
    if (st_ == nullptr) return false;
    const int rc = rowReady_ ? SQLITE_ROW : sqlite3_step(st_);
    rowReady_ = false;
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) {
            sqlite3* db = sqlite3_db_handle(st_);
            SqlFailure f = svMapSqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
            err_ = f.code;
            errText_ = f.arg;
        }
        finish();
        return false;
    }
    const std::size_t at = data_.size();
    const std::size_t columns = types_->size();
    data_.resize(at + 2 * columns);
    DrvCode warning = kOk;
    for (std::size_t c = 0; c < columns; c++) {
        u8 cls = 0;
        const SvType& t = (*types_)[c];
        const SqlValue v = svColumnValue(st_, static_cast<int>(c));
        const DrvCode rc2 = longs_ != nullptr && svIsLong(t)
                                ? longs_->encodeRowValue(this, v, &data_, &cls)
                                : svEncodeValue(t, v, &data_, &cls);
        const std::size_t end = data_.size() - at;
        if (isError(rc2) || end > kSqlMaxRowBytes) {
            data_.resize(at);
            err_ = isError(rc2) ? rc2 : kRecordTooBig;
            errText_ = "row " + std::to_string(held() + 1) + ", column " + std::to_string(c + 1);
            errColumn_ = static_cast<u32>(c + 1);
            if (isError(rc2)) {
                // Name the column and the value that cannot be read.
                const char* name = sqlite3_column_name(st_, static_cast<int>(c));
                errText_ += std::string(" ") + (name != nullptr ? name : "") + ": ";
                errText_ += svValueText(
                    svColumnValue(st_, static_cast<int>(c)),
                    kMaxFailureText > errText_.size() ? kMaxFailureText - errText_.size() : 0);
            }
            finish();
            return false;
        }
        if (rc2 != kOk) warning = rc2;
        EncodeU16(data_.data() + at + 2 * c, static_cast<u16>(cls << 12 | end));
    }
    if ((data_.size() - at) % 2 != 0) data_.push_back(0);
    if (warning != kOk) warn_.emplace_back(held(), warning);
    start_.push_back(static_cast<u32>(at));
    return true;
}

bool SqlCursor::fillTo(u64 row) {
    while (row >= held()) {
        if (!readRow()) return false;
    }
    return true;
}

u64 SqlCursor::count() {
    while (readRow()) {}
    return held();
}

DrvCode SqlCursor::seek(u64 row) {
    if (row < first_) return kInvCursorPos;
    pos_ = row;
    return kOk;
}

void SqlCursor::release() {
    const u64 k = std::min(pos_, held()) - first_;
    if (k == 0) return;
    const u32 off = k < start_.size() ? start_[k] : static_cast<u32>(data_.size());
    data_.erase(data_.begin(), data_.begin() + off);
    start_.erase(start_.begin(), start_.begin() + static_cast<std::ptrdiff_t>(k));
    for (u32& s : start_) s -= off;
    first_ += k;
    std::erase_if(warn_, [this](const std::pair<u64, DrvCode>& w) { return w.first < first_; });
}

DrvCode SqlCursor::nextBlock(u32 room, RowBlock* out) {
    out->head.assign(kPfhHeadSize, 0);
    out->data.assign(kPfhHeadSize, 0);
    out->rows = 0;
    DrvCode status = kOk;
    u32 size = 2 * kPfhHeadSize;
    while (out->rows < kMaxBlockRows && fillTo(pos_)) {
        const std::size_t k = pos_ - first_;
        const u32 len = rowEnd(k) - start_[k];
        if (size + len > room) {
            if (out->rows == 0) {
                errText_ = "row " + std::to_string(pos_ + 1) + " of " + std::to_string(len) +
                           " bytes, room " + std::to_string(room);
                return kRecordTooBig;
            }
            break;
        }
        out->data.insert(out->data.end(), data_.begin() + start_[k], data_.begin() + rowEnd(k));
        size += len;
        out->rows++;
        auto w = std::lower_bound(
            warn_.begin(), warn_.end(), pos_,
            [](const std::pair<u64, DrvCode>& x, u64 row) { return x.first < row; });
        if (w != warn_.end() && w->first == pos_) status = std::max(status, w->second);
        pos_++;
    }
    const u8 columns = static_cast<u8>(types_->size());
    PutHead(out->head.data(), columns, out->rows);
    PutHead(out->data.data(), columns, out->rows);
    if (out->rows == 0) return pos_ == held() && err_ != kOk ? err_ : kNoMoreRec;
    if (forward_) release();
    return status;
}

}  // namespace qv
