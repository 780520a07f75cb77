#pragma once

#include <cstdint>
#include <exception>

// The one exception of the LAS access classes: a fixed text naming the class and
// operation, a dash and what failed. The text is static and never copied.
class LASException : public std::exception {
public:
    explicit LASException(const char* message) noexcept : m_message(message) {}
    ~LASException() override = default;

    const char* what() const noexcept override { return m_message; }
    virtual const char* GetMessage() const noexcept { return m_message; }

private:
    const char* m_message;
    std::uint8_t m_flag = 1;
};

// Appends the message and " \n" to "LOGFile.log" in the current folder; a line
// that cannot be written is dropped.
void LogException(const LASException& exception) noexcept;
