// A stand-in companion application for the launching tests: it writes what it was started with
// to "<its argv[0]>.launched" and ends.
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::ostringstream record;
    record << "pid=" << ::getpid() << '\n';
    record << "sessionleader=" << (::getsid(0) == ::getpid() ? 1 : 0) << '\n';
    record << "descriptors=";
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string number = entry->d_name;
            if (number != "." && number != ".." && std::stoi(number) != ::dirfd(folder))
                record << number << ' ';
        }
        ::closedir(folder);
    }
    record << '\n' << "argc=" << argc << '\n';
    for (int i = 0; i < argc; ++i)
        record << argv[i] << '\n';

    const std::string path = std::string(argv[0]) + ".launched";
    {
        std::ofstream file(path + ".part");
        file << record.str();
    }
    return std::rename((path + ".part").c_str(), path.c_str()) == 0 ? 0 : 1;
}
