// The whole-entry deflate decoder against zlib on any stream, given the same room for its
// output: it accepts exactly what zlib accepts, with the same bytes, refuses a broken stream in
// zlib's words, and never writes outside its buffer (the address sanitizer watches the slack
// that matches may use).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/inflate.h"
#include "fuzz/fuzz_support.h"

namespace {

using pi::archive::InflateStatus;

struct ZlibRun {
    int rc;
    std::size_t produced, unread; // output bytes, input bytes never taken in
    std::string message;
    std::vector<unsigned char> out;
};

ZlibRun zlib_run(const std::uint8_t* in, std::size_t in_size, std::size_t room) {
    z_stream z{};
    ZlibRun r{Z_MEM_ERROR, 0, 0, "", std::vector<unsigned char>(room + 1)};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return r;
    z.next_in = const_cast<std::uint8_t*>(in);
    z.avail_in = static_cast<uInt>(in_size);
    z.next_out = r.out.data();
    z.avail_out = static_cast<uInt>(room);
    r.rc = inflate(&z, Z_FINISH);
    r.produced = z.total_out;
    r.unread = z.avail_in;
    if (z.msg) r.message = z.msg;
    inflateEnd(&z);
    return r;
}

const char* name(InflateStatus s) {
    switch (s) {
    case InflateStatus::ok: return "ok";
    case InflateStatus::input_ends: return "input ends";
    case InflateStatus::too_long: return "too long";
    case InflateStatus::too_short: return "too short";
    case InflateStatus::invalid: return "invalid";
    }
    return "?";
}

} // namespace

// The first two bytes are the stated size; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t stated = data[0] | (std::size_t(data[1]) << 8);
    const std::uint8_t* stream = data + 2;
    const std::size_t stream_size = size - 2;
    // Exactly the promised room, so that the sanitizer catches a write one byte further.
    std::vector<unsigned char> out(stated + pi::archive::inflate_out_slack);
    static pi::archive::WholeInflater inflater;
    const auto ours = inflater.run(stream, stream_size, out.data(), stated);
    const ZlibRun z = zlib_run(stream, stream_size, stated);
    const std::string what = std::string(name(ours.status)) + " (" + ours.detail + ") where zlib returned " +
                             std::to_string(z.rc) + " (" + z.message + ") after " +
                             std::to_string(z.produced) + " bytes, " + std::to_string(z.unread) +
                             " left unread";

    const bool zlib_ok = z.rc == Z_STREAM_END && z.produced == stated;
    PI_REQUIRE((ours.status == InflateStatus::ok) == zlib_ok, what);
    if (zlib_ok)
        PI_REQUIRE(std::equal(z.out.begin(), z.out.begin() + stated, out.begin()),
                   "decoded bytes differ from zlib's");
    if (z.rc == Z_STREAM_END && z.produced < stated)
        PI_REQUIRE(ours.status == InflateStatus::too_short, what);
    if (ours.status == InflateStatus::invalid)
        PI_REQUIRE(z.rc == Z_DATA_ERROR && z.message == ours.detail, what);
    if (z.rc == Z_DATA_ERROR) {
        // zlib looks at no more bits than a code needs, this decoder at a whole table index: at
        // the very end of the input it may find the input short where zlib finds the code bad.
        bool near_end = z.unread < 2;
        PI_REQUIRE(ours.status == InflateStatus::invalid ||
                       (near_end && ours.status == InflateStatus::input_ends),
                   what);
    }
    if (z.rc == Z_BUF_ERROR)
        PI_REQUIRE(ours.status == InflateStatus::input_ends || ours.status == InflateStatus::too_long, what);
    return 0;
}
