/* floor - the least a process can do to print the report: one write(2), then exit. */

#include <unistd.h>

static const char report[] = {
#include "report.inc"
};

int main(void)
{
    return write(STDOUT_FILENO, report, sizeof report) == (ssize_t)sizeof report ? 0 : 1;
}
