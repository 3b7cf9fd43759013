// fuzz_wire.cpp - every wire record's checks and byte-order converters on
// arbitrary bytes.
//
// Input: one selector byte, then the record.  The converter runs on a copy
// of the record (both directions where a record has two), then the record's
// checks and readers run on the original; none may read or write outside
// the bytes given, whatever they hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "netrec.h"

namespace {

using qv::DrvCode;
using qv::u32;
using Cvt = DrvCode (*)(void*, u32);

constexpr Cvt kConverters[] = {
    qv::utCvtRSQL,      qv::utCvtRMSG1,         qv::utCvtRMSGERR,  qv::utCvtERRQ,
    qv::utCvtINFO,      qv::utCvtXID,           qv::utCvtROPTI,    qv::utCvtParamPos,
    qv::utCvt2Array,    qv::utCvtOID,           qv::utCvtDES,      qv::utCvtDES_Out,
    qv::utCvtDES28,     qv::utCvtDES28_Out,     qv::utCvtPFH,      qv::utCvtPFH_Out,
    qv::utCvtPFH_HDR,   qv::utCvtPFH_OID,       qv::utCvtPFH_DATA, qv::utCvtPFH_DATA_Out,
    qv::utCvtPRMBUFTBL, qv::utCvtPRMBUFTBL_In,  qv::utCvtPRMBUF,   qv::utCvtPRMBUF_In,
    qv::utCvtOutPRMBUF, qv::utCvtOutPRMBUF_Out,
};
constexpr std::size_t kConverterCount = sizeof kConverters / sizeof kConverters[0];

// Runs the readers of every record kind over the bytes.
void readAll(const std::uint8_t* p, u32 len) {
    for (const u32 stride : {92u, 28u}) {
        qv::DesBlock d{};
        if (qv::DecodeDesBlock(p, len, stride, &d) == qv::kOk) {
            for (u32 i = 0; i < d.columns; i++) (void)qv::ColumnDescAt(d, i);
            for (u32 i = 0; i < d.params; i++) (void)qv::ParamDescAt(d, i);
        }
    }
    qv::PfhHead head{};
    (void)qv::DecodePfhHead(p, len, &head);
    (void)qv::CheckPfh(p, len);
    (void)qv::CheckPfhData(p, len);
    u32 n = 0;
    if (qv::CheckPRMBUF(p, len, &n) == qv::kOk) {
        for (u32 k = 0; k < n; k++) {
            qv::PrmBufValue v{};
            (void)qv::PrmBufValueAt(p, len, k, &v);
        }
    }
    qv::PrmBufTableCursor cur{};
    if (qv::OpenPRMBUFTBL(p, len, &cur) == qv::kOk) {
        qv::PrmBufTableEntry e{};
        for (int i = 0; i < 100000 && qv::NextPrmBufTableEntry(&cur, &e); i++) {}
    }
    if (qv::CheckOutPRMBUF(p, len, &n) == qv::kOk) {
        for (u32 k = 0; k < n; k++) {
            qv::OutParamValue v{};
            (void)qv::OutParamAt(p, len, k, &v);
        }
    }
    if (len >= sizeof(qv::XID)) {
        qv::XID x;
        std::memcpy(&x, p, sizeof x);
        (void)qv::CheckXID(x);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::uint8_t selector = data[0];
    // An exactly sized heap copy, so that the sanitizer sees any access past it.
    std::vector<std::uint8_t> copy(data + 1, data + size);
    const u32 len = static_cast<u32>(copy.size());
    (void)kConverters[selector % kConverterCount](copy.data(), len);
    readAll(data + 1, len);
    readAll(copy.data(), len);
    return 0;
}
