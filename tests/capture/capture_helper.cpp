// SPDX-License-Identifier: Apache-2.0
// What the capture tests need beside the tools, through the tools' own
// capture reader and writer:
//   capture_helper corpus OUT FILE...   a capture of the payloads of
//                                       notification fuzz inputs, 1 ms apart
//   capture_helper payloads FILE        each packet's payload in hex, a line each
//   capture_helper headers FILE         each packet's sender uid and missed
//                                       count, a line each
//   capture_helper verdicts FILE        "ok" or "refused" and the kind for each
//                                       packet, as the library decodes its
//                                       payload ("refused unknown")
#include <sys/time.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture.h"
#include "teskrova.h"

using namespace teskrova_tools;

namespace {

// The payload of a fuzz input: after the control byte, and the extension
// byte when the control byte's bit 5 says there is one.
std::vector<unsigned char> corpus_payload(const std::vector<unsigned char> &input) {
    size_t skip = 1;
    if (!input.empty() && (input[0] & 0x20) != 0)
        skip = 2;
    if (input.size() <= skip)
        return {};
    return {input.begin() + static_cast<std::ptrdiff_t>(skip), input.end()};
}

int corpus(const std::string &out, char **files, int n) {
    CaptureWriter w;
    std::string error;
    if (!w.open(out, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    timeval t;
    gettimeofday(&t, nullptr);
    for (int i = 0; i < n; ++i) {
        std::ifstream in(files[i], std::ios::binary);
        const std::vector<unsigned char> input{std::istreambuf_iterator<char>(in), {}};
        const std::vector<unsigned char> p = corpus_payload(input);
        if (!w.write(t, 0, 0, p.data(), p.size(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        t.tv_usec += 1000;
        if (t.tv_usec >= 1000000) {
            t.tv_usec -= 1000000;
            ++t.tv_sec;
        }
    }
    return w.close(error) ? 0 : 1;
}

enum class Show { Payloads, Headers, Verdicts };

int each(const std::string &file, Show show) {
    CaptureReader r;
    std::string error;
    if (!r.open(file, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    CaptureRecord rec;
    for (;;) {
        const CaptureReader::Next got = r.next(rec, error);
        if (got == CaptureReader::Next::End)
            return 0;
        if (got == CaptureReader::Next::Error) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (show == Show::Headers) {
            std::printf("%u %u\n", rec.sender_uid, rec.missed);
        } else if (show == Show::Verdicts) {
            uint32_t kind = 0;
            const bool ok = notification_refusal(rec.payload.data(), rec.payload.size(), &kind) == 0;
            std::printf("%s %s\n", ok ? "ok" : "refused",
                        kind == TESK_NOTIF_KIND_PROFILE          ? "profile"
                        : kind == TESK_NOTIF_KIND_COMMAND        ? "command"
                        : kind == TESK_NOTIF_KIND_UPDATE_DELETE ? "update_delete"
                                                                 : "unknown");
        } else {
            for (unsigned char c : rec.payload)
                std::printf("%02x", c);
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "corpus" && argc >= 3)
        return corpus(argv[2], argv + 3, argc - 3);
    if (argc == 3 && what == "payloads")
        return each(argv[2], Show::Payloads);
    if (argc == 3 && what == "headers")
        return each(argv[2], Show::Headers);
    if (argc == 3 && what == "verdicts")
        return each(argv[2], Show::Verdicts);
    std::fprintf(stderr, "usage: capture_helper corpus OUT FILE... | payloads FILE | headers FILE | verdicts FILE\n");
    return 2;
}
