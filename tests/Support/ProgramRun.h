// Test support: one run of a program as a child process, its standard input /dev/null or a
// file, its standard output and error captured into files of a scratch folder, its environment
// the test's own with some variables added or replaced.
//
// Wait() gives the exit status, 128 + the signal that ended it, or -1 when the program had not
// ended within the time given or never started. Finish() gives that status together with the
// captured texts (empty when the program never started). A program still running when its
// ProgramRun goes is killed and reaped.
#pragma once

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zb::test {

class ProgramRun {
public:
    // What the program gave: its status as Wait() tells it, its standard output and error.
    struct Result {
        int status = -1;
        std::string output;
        std::string errors;
    };

    // `environment` holds "NAME=value" entries; they replace the test's own of that name.
    // `input` is the file read as the program's standard input.
    ProgramRun(const std::filesystem::path& folder, const std::string& program,
               const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {},
               const std::filesystem::path& input = "/dev/null")
        : output_(folder / "stdout"), errors_(folder / "stderr") {
        std::vector<std::string> argvStorage = {program};
        argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envStorage = environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const char* equals = std::strchr(*variable, '=');
            const size_t nameLength = equals ? static_cast<size_t>(equals - *variable) : 0;
            bool replaced = false;
            for (const std::string& added : environment)
                replaced = replaced || (added.size() > nameLength && added[nameLength] == '=' &&
                                        added.compare(0, nameLength, *variable, nameLength) == 0);
            if (!replaced)
                envStorage.emplace_back(*variable);
        }
        std::vector<char*> argv, envp;
        for (std::string& argument : argvStorage)
            argv.push_back(argument.data());
        for (std::string& variable : envStorage)
            envp.push_back(variable.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    // The program's process id until it has been reaped, then -1 (to find its windows).
    pid_t Pid() const { return pid_; }

    // Sends `signalNumber` to the program while it has not been reaped; nothing otherwise.
    void Signal(int signalNumber) const {
        if (pid_ > 0)
            ::kill(pid_, signalNumber);
    }

    int Wait(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }

    Result Finish(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        if (!Started())
            return {};
        Result result;
        result.status = Wait(timeout);
        result.output = Output();
        result.errors = Errors();
        return result;
    }

    std::string Output() const { return ReadAll(output_); }
    std::string Errors() const { return ReadAll(errors_); }

private:
    static std::string ReadAll(const std::filesystem::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path output_, errors_;
    pid_t pid_ = -1;
};

} // namespace zb::test
