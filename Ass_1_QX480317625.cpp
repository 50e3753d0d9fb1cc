// Ass_1_QX480317625 - print a fixed report: a computed value, a digit, their sum, and an ID that many times.

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>
#include <system_error>

int main()
{
    std::int32_t x = 2;
    std::int32_t y = 1;
    std::int32_t lastDigit = 5;
    std::int32_t iteration = 0;
    std::string myName = "Tavo Renquist";
    std::string myId = "QX480317625";

    std::int32_t z = x * x + 2 * x * y - x / y;
    std::cout << "After evaluation of given expression the value of z = " << z << "\n";
    std::cout << "Last Digit of my KX ID is  " << lastDigit << "\n";

    std::int32_t sum = z + lastDigit;
    std::cout << "I got an odd number  " << sum << "\n";

    if ((sum & 1) == 0) {
        while (iteration < sum) {
            iteration++;
            std::cout << "Iteration: " << iteration << "\n";
            std::cout << "My Name is " << myName << "\n";
        }
    } else {
        while (iteration < sum) {
            iteration++;
            std::cout << "Iteration: " << iteration << "\n";
            std::cout << "My KX ID is " << myId << "\n";
        }
    }

    // A report that never reached its reader must not end as a success:
    // callers such as make and shell scripts only see the exit status.
    if (!std::cout.flush()) {
        int err = errno;
        std::string message = "Ass_1_QX480317625: write error";
        if (err != 0)
            message += ": " + std::generic_category().message(err);
        std::cerr << message + "\n";
        return 1;
    }
    return 0;
}
