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
//   beyond_start_MiB peak RSS less a tool's RSS at its start
//   vs_floor         (fresh load only) the load's time / the floor's
//   floor_rss_MiB    (fresh load only) the floor's peak resident memory: the
//                    store's mapped pages count in both, and the floor holds
//                    its parsed configuration and every record too
//   store_MiB        the loaded store's data file (its pages, mapped, count
//                    in a tool's RSS as far as it reads or writes them)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "image.h"
#include "standin.h"

namespace fs = std::filesystem;

extern char **environ;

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

// Runs `argv` with TESKROVA_STORE=`store`, its output to `out` (null: to
// /dev/null). posix_spawn, so that the child's peak RSS is its own.
Run run(const std::vector<std::string> &argv, const std::string &store, std::string *out = nullptr) {
    int pipe_fd[2] = {-1, -1};
    if (out != nullptr && pipe(pipe_fd) != 0)
        std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out != nullptr) {
        posix_spawn_file_actions_adddup2(&fa, pipe_fd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipe_fd[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> env_text = {"TESKROVA_STORE=" + store};
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TESKROVA_STORE=", 15) != 0)
            env_text.emplace_back(*e);
    std::vector<char *> a, env;
    for (const std::string &x : argv)
        a.push_back(const_cast<char *>(x.c_str()));
    a.push_back(nullptr);
    for (const std::string &x : env_text)
        env.push_back(const_cast<char *>(x.c_str()));
    env.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), env.data()) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&fa);
    if (out != nullptr) {
        close(pipe_fd[1]);
        char buf[4096];
        for (ssize_t n; (n = read(pipe_fd[0], buf, sizeof buf)) > 0;)
            out->append(buf, static_cast<size_t>(n));
        close(pipe_fd[0]);
    }
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {s, static_cast<double>(ru.ru_maxrss) / 1024.0, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// The floor, in a process of its own (this program with --floor): the
// file's records encoded and written in one batch through the stand-in;
// the parse before it is not counted. Prints its seconds.
int floor_main(const char *file, const char *store) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    teskrova_tools::Config cfg;
    if (!teskrova_tools::parse_config(text, cfg).empty())
        return 1;
    const auto start = std::chrono::steady_clock::now();
    if (standin_store_open(store) != 0 || standin_batch_begin() != 0)
        return 1;
    for (const auto &[k, v] : teskrova_tools::encode(cfg))
        if (standin_put(k.data(), static_cast<uint32_t>(k.size()), v.data(), static_cast<uint32_t>(v.size())) != 0)
            return 1;
    if (standin_batch_commit() != 0)
        return 1;
    std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

std::string g_self; // this program

struct Floor {
    double seconds;
    double peak_mib;
};

Floor floor_run(const std::string &file, const std::string &store) {
    std::string out;
    const Run r = run({g_self, "--floor", file, store}, store, &out);
    if (r.status != 0)
        std::abort();
    return {std::strtod(out.c_str(), nullptr), r.peak_mib};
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
    // What the process holds before it reads anything: the same program
    // asked for its version.
    static const double start_mib = run({TESK_CLI_BIN, "--version"}, loaded).peak_mib;
    state.counters["beyond_start_MiB"] = peak - start_mib;
    if (fs::exists(loaded + "/data.mdb"))
        state.counters["store_MiB"] = static_cast<double>(fs::file_size(loaded + "/data.mdb")) / (1024.0 * 1024.0);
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

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--floor")
        return floor_main(argv[2], argv[3]);
    g_self = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
