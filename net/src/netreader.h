// netreader.h - the bounded reader and the writer of wire bytes.
//
// Every byte that comes from the peer is decoded through a WireReader over
// (pointer, length): each typed get checks the bytes that remain before it
// touches them, so no count, offset or length the peer sends can move a read
// outside the item that holds it.  WireEditor is the same reader over bytes
// that may be changed in place (the byte-order converters use it); WireWriter
// builds records into a buffer of fixed capacity with the same checks.
//
// Values are read and written in host byte order with memcpy, so no alignment
// is needed; turning peer order into host order is the converters' work
// (netrec.h), done on the bytes before they are read.
#pragma once

#include <cstring>
#include <type_traits>

#include "utbase.h"

namespace qv {

// Fixed-width codecs in host byte order.  Each requires that p addresses at
// least the field's width of bytes; none checks a length.
inline void EncodeU16(u8* p, u16 v) {
    std::memcpy(p, &v, 2);
}
inline void EncodeU32(u8* p, u32 v) {
    std::memcpy(p, &v, 4);
}
inline u16 DecodeU16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline u32 DecodeU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// A cursor over the size bytes at data.  Gets at the current position advance
// it; gets at an offset leave it alone.  Every get returns true when its bytes
// lie inside the item and false otherwise, in which case it stores nothing,
// leaves the position where it was and clears ok() for good, so that a run of
// gets can be checked once at its end.  Byte is u8 (WireEditor: the bytes may
// be changed through At and Take) or const u8 (WireReader).
template <class Byte>
class BasicWireReader {
    static_assert(std::is_same_v<std::remove_const_t<Byte>, u8>, "wire bytes are u8");
    using VoidPtr = std::conditional_t<std::is_const_v<Byte>, const void*, void*>;

  public:
    BasicWireReader() = default;
    // data may be null only when size is 0.  The bytes are not owned and must
    // outlive the reader.
    BasicWireReader(VoidPtr data, u32 size) : data_(static_cast<Byte*>(data)), size_(size) {}

    Byte* data() const { return data_; }
    u32 size() const { return size_; }
    u32 pos() const { return pos_; }
    u32 remaining() const { return size_ - pos_; }
    bool ok() const { return ok_; }  // false once any get, seek or skip failed

    // True when the n bytes at off lie inside the item (no failure recorded).
    bool Has(u32 off, u32 n) const { return off <= size_ && n <= size_ - off; }

    // The n bytes at off, or null (failure recorded) when they do not all lie
    // inside the item.
    Byte* At(u32 off, u32 n) {
        if (!Has(off, n)) {
            Fail();
            return nullptr;
        }
        return data_ + off;
    }

    // Moves the position to off, at most the size.
    bool Seek(u32 off) {
        if (off > size_) return Fail();
        pos_ = off;
        return true;
    }
    // Advances the position by n bytes, at most the bytes remaining.
    bool Skip(u32 n) {
        if (n > remaining()) return Fail();
        pos_ += n;
        return true;
    }
    // Points *span at the next n bytes and advances past them.
    bool Take(u32 n, Byte** span) {
        Byte* p = At(pos_, n);
        if (!p) return false;
        *span = p;
        pos_ += n;
        return true;
    }

    bool GetU8(u8* v) { return Get(v); }
    bool GetU16(u16* v) { return Get(v); }
    bool GetU32(u32* v) { return Get(v); }
    bool GetI16(i16* v) { return Get(v); }
    bool GetI32(i32* v) { return Get(v); }
    // Copies the next n bytes to dst (which must hold n bytes) and advances.
    bool GetBytes(void* dst, u32 n) {
        if (!BytesAt(pos_, dst, n)) return false;
        pos_ += n;
        return true;
    }

    bool U8At(u32 off, u8* v) { return ReadAt(off, v); }
    bool U16At(u32 off, u16* v) { return ReadAt(off, v); }
    bool U32At(u32 off, u32* v) { return ReadAt(off, v); }
    bool I16At(u32 off, i16* v) { return ReadAt(off, v); }
    bool I32At(u32 off, i32* v) { return ReadAt(off, v); }
    // Copies the n bytes at off to dst (which must hold n bytes).
    bool BytesAt(u32 off, void* dst, u32 n) {
        Byte* p = At(off, n);
        if (!p) return false;
        if (n != 0) std::memcpy(dst, p, n);
        return true;
    }

  private:
    bool Fail() {
        ok_ = false;
        return false;
    }
    template <class T>
    bool ReadAt(u32 off, T* v) {
        Byte* p = At(off, sizeof(T));
        if (!p) return false;
        std::memcpy(v, p, sizeof(T));
        return true;
    }
    template <class T>
    bool Get(T* v) {
        if (!ReadAt(pos_, v)) return false;
        pos_ += sizeof(T);
        return true;
    }

    Byte* data_ = nullptr;  // first byte of the item
    u32 size_ = 0;          // bytes of the item
    u32 pos_ = 0;           // offset of the next get
    bool ok_ = true;        // no get has failed
};

using WireReader = BasicWireReader<const u8>;  // reads peer bytes
using WireEditor = BasicWireReader<u8>;        // reads and changes bytes in place

// Appends values in host byte order to the capacity bytes at buf.  A put that
// does not fit writes nothing and fails, and so does every put after it, so a
// record is either whole or reported short by ok().  The buffer is not owned.
class WireWriter {
  public:
    WireWriter(void* buf, u32 capacity) : buf_(static_cast<u8*>(buf)), cap_(capacity) {}

    u8* data() const { return buf_; }
    u32 pos() const { return pos_; }  // bytes written so far
    u32 capacity() const { return cap_; }
    bool ok() const { return ok_; }

    bool PutU8(u8 v) { return Put(&v, 1); }
    bool PutU16(u16 v) { return Put(&v, 2); }
    bool PutU32(u32 v) { return Put(&v, 4); }
    bool PutI16(i16 v) { return Put(&v, 2); }
    bool PutI32(i32 v) { return Put(&v, 4); }
    bool PutBytes(const void* src, u32 n) { return Put(src, n); }
    // n zero bytes.
    bool PutZeros(u32 n) {
        if (!Room(n)) return false;
        if (n != 0) std::memset(buf_ + pos_, 0, n);
        pos_ += n;
        return true;
    }
    // A fixed-width text field: the first min(len, width) bytes of text, then
    // pad bytes up to width (blank-padded fields pass ' ').
    bool PutPadded(const void* text, u32 len, u32 width, u8 pad) {
        if (!Room(width)) return false;
        const u32 n = len < width ? len : width;
        if (n != 0) std::memcpy(buf_ + pos_, text, n);
        std::memset(buf_ + pos_ + n, pad, width - n);
        pos_ += width;
        return true;
    }
    // Zero bytes up to the next multiple of align (a power of two).
    bool Align(u32 align) { return PutZeros((align - pos_ % align) % align); }

    // Overwrite a field already written (off + width at most pos()).
    bool PutU16At(u32 off, u16 v) { return PutAt(off, &v, 2); }
    bool PutU32At(u32 off, u32 v) { return PutAt(off, &v, 4); }

  private:
    bool Room(u32 n) {
        if (ok_ && n <= cap_ - pos_) return true;
        ok_ = false;
        return false;
    }
    bool Put(const void* src, u32 n) {
        if (!Room(n)) return false;
        if (n != 0) std::memcpy(buf_ + pos_, src, n);
        pos_ += n;
        return true;
    }
    bool PutAt(u32 off, const void* src, u32 n) {
        if (!ok_ || off > pos_ || n > pos_ - off) {
            ok_ = false;
            return false;
        }
        std::memcpy(buf_ + off, src, n);
        return true;
    }

    u8* buf_;         // start of the buffer
    u32 cap_;         // its capacity in bytes
    u32 pos_ = 0;     // bytes written
    bool ok_ = true;  // no put has failed
};

}  // namespace qv
