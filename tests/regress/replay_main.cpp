// Replays inputs through a fuzz target's entry point, without libFuzzer:
//   replay_<name> <file or directory>...
// Every regular file named (or found directly in a named directory) is one
// input. Any sanitizer report, trap or crash fails the run.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Feeds stored inputs to the linked target one after another in a single process, so any state the
// target keeps carries over to the next input. main() turns directories into lists of paths,
// replay() loads one file and calls the target, and the first input that cannot be read ends the
// run with exit code 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    out->clear();
    uint8_t buf[65536];
    size_t n = 0;
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart
    // afterwards.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool replay(const std::string &path, unsigned *count) {
    std::vector<uint8_t> data;
    if (!read_file(path, &data)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::printf("%s (%zu bytes)\n", path.c_str(), data.size());
    // Flushed before the call, so that the input's name is already out if the target crashes.
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    ++*count;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    unsigned count = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (!replay(argv[i], &count))
                return 1;
            continue;
        }
        DIR *d = opendir(argv[i]);
        if (d == nullptr)
            return 1;
        std::vector<std::string> files;
        while (dirent *e = readdir(d)) {
            const std::string path = std::string(argv[i]) + "/" + e->d_name;
            // Leaves out . and .., other dot names and subdirectories, so the search goes one
            // level deep.
            if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back(path);
        }
        closedir(d);
        for (const std::string &f : files)
            if (!replay(f, &count))
                return 1;
    }
    std::printf("%u inputs replayed\n", count);
    // A run that replayed nothing fails, so an empty directory cannot pass for a success.
    return count != 0 ? 0 : 1;
}
