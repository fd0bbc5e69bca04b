// A program the tests start through the evaluator: it appends one line to the file that
// RIVLET_ARGS_OUT names, holding its arguments joined by tabs, in one write (so lines of
// programs running at once never mix).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* out = std::getenv("RIVLET_ARGS_OUT");
    if (!out)
        return 2;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += '\t';
        line += argv[i];
    }
    line += '\n';
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return 1;
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok ? 0 : 1;
}
