// SPDX-License-Identifier: Apache-2.0
// teskrova-load and teskrova dump at scale: the real binaries, each run in
// its own process on files of 1e3, 1e4 and 1e5 profiles (4 commands and 2
// interfaces each), timed with their peak memory (the child's rusage), and
// a fresh load set beside the encode-and-commit floor: the same records
// written in one batch directly through the stand-in, in a process of its
// own as well. Counters:
//   ns_per_profile   wall time of the tool / N
//   peak_rss_MiB     the tool's peak resident memory
//   rss_vs_file      peak RSS / the file's size
//   vs_floor         (fresh load only) the load's time / the floor's
//   floor_rss_MiB    (fresh load only) the floor's peak resident memory: the
//                    store's mapped pages count in both, and the floor holds
//                    its parsed configuration and every record too
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "image.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;

const std::string &root() {
    if (g_root.empty()) {
        std::string path = (fs::temp_directory_path() / "teskrova-bench-loader-XXXXXX").string();
        if (mkdtemp(path.data()) == nullptr)
            std::abort();
        g_root = path;
        std::atexit([] { fs::remove_all(g_root); });
    }
    return g_root;
}

// A configuration of `n` profiles: 4 commands and 2 interfaces each.
std::string config_file(uint32_t n) {
    const std::string path = root() + "/profiles-" + std::to_string(n) + ".json";
    if (fs::exists(path))
        return path;
    std::ofstream f(path);
    f << "{\"profiles\": [\n";
    for (uint32_t id = 1; id <= n; ++id) {
        const uint32_t slot = id / 30000 + 1, port = (id % 30000) * 2;
        f << "  {\"id\": " << id << ", \"name\": \"profile-" << id << "\", \"description\": \"bench profile " << id
          << "\", \"type\": 1, \"state\": 1, \"min_port\": 1, \"max_port\": 48, \"switchport_mode\": \"trunk\", "
             "\"trunk_allowed_vlans\": \"1-10,100-200\", \"mtu\": 9216, \"shutdown\": false, \"interfaces\": [\"eth"
          << slot << "/" << port << "\", \"eth" << slot << "/" << port + 1 << "\"]}" << (id == n ? "\n" : ",\n");
    }
    f << "]}\n";
    return path;
}

struct Run {
    double seconds;
    double peak_mib;
    int status;
};

// Runs `argv` with TESKROVA_STORE=`store`, its output to /dev/null.
Run run(const std::vector<std::string> &argv, const std::string &store) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("TESKROVA_STORE", store.c_str(), 1);
        std::vector<char *> a;
        for (const std::string &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {s, static_cast<double>(ru.ru_maxrss) / 1024.0, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// The floor: the file's records encoded and written in one batch through
// the stand-in, in a child on a fresh store; parsing is not counted.
struct Floor {
    double seconds;
    double peak_mib;
};

Floor floor_run(const std::string &file, const std::string &store) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    teskrova_tools::Config cfg;
    if (!teskrova_tools::parse_config(text, cfg).empty())
        std::abort();
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        const auto start = std::chrono::steady_clock::now();
        if (standin_store_open(store.c_str()) != 0 || standin_batch_begin() != 0)
            _exit(1);
        for (const auto &[k, v] : teskrova_tools::encode(cfg))
            if (standin_put(k.data(), static_cast<uint32_t>(k.size()), v.data(), static_cast<uint32_t>(v.size())) != 0)
                _exit(1);
        if (standin_batch_commit() != 0)
            _exit(1);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (write(pipe_fd[1], &s, sizeof s) != sizeof s)
            _exit(1);
        _exit(0);
    }
    close(pipe_fd[1]);
    Floor f{0, 0};
    if (read(pipe_fd[0], &f.seconds, sizeof f.seconds) != sizeof f.seconds)
        std::abort();
    close(pipe_fd[0]);
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    f.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return f;
}

enum Case { FRESH, RELOAD, DRY_RUN, DUMP };

void BM_Tool(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const auto c = static_cast<Case>(state.range(1));
    const std::string file = config_file(n);
    const double file_mib = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    const std::string loaded = root() + "/loaded-" + std::to_string(n);
    if (c != FRESH && !fs::exists(loaded) && run({TESK_LOAD_BIN, "-q", file}, loaded).status != 0) {
        state.SkipWithError("the loader failed");
        return;
    }
    double total = 0, peak = 0, floor_total = 0, floor_peak = 0;
    int round = 0;
    for (auto _ : state) {
        Run r{};
        if (c == FRESH) {
            const std::string store = root() + "/fresh-" + std::to_string(round);
            r = run({TESK_LOAD_BIN, "-q", file}, store);
            fs::remove_all(store);
            const Floor f = floor_run(file, store);
            floor_total += f.seconds;
            floor_peak = std::max(floor_peak, f.peak_mib);
            fs::remove_all(store);
        } else if (c == DUMP) {
            r = run({TESK_CLI_BIN, "dump"}, loaded);
        } else {
            r = run({TESK_LOAD_BIN, c == DRY_RUN ? "-n" : "-q", file}, loaded);
        }
        if (r.status != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        total += r.seconds;
        peak = std::max(peak, r.peak_mib);
        ++round;
    }
    state.counters["ns_per_profile"] = total / round / n * 1e9;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["file_MiB"] = file_mib;
    state.counters["rss_vs_file"] = peak / file_mib;
    if (c == FRESH) {
        state.counters["vs_floor"] = total / floor_total;
        state.counters["floor_rss_MiB"] = floor_peak;
    }
}

void cases(benchmark::internal::Benchmark *b) {
    for (int64_t c : {FRESH, RELOAD, DRY_RUN, DUMP})
        for (int64_t n : {1000, 10000, 100000})
            b->Args({n, c});
    b->ArgNames({"profiles", "case"});
}

BENCHMARK(BM_Tool)->Apply(cases)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
