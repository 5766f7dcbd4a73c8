// SPDX-License-Identifier: MIT
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "xpath_p.h"

namespace OrnXPath {

static bool isXPathSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

double stringToNumber(QStringView text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && isXPathSpace(text[begin]))
        ++begin;
    while (end > begin && isXPathSpace(text[end - 1]))
        --end;
    // Only what XPath's Number production allows, with one optional minus: no exponent,
    // no plus sign, no "inf" or hexadecimal, which from_chars would take.
    std::string ascii;
    ascii.reserve(std::size_t(end - begin));
    int i = begin;
    if (i < end && text[i] == u'-')
        ascii.push_back(char(text[i++].unicode()));
    int digits = 0;
    bool point = false;
    for (; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::numeric_limits<double>::quiet_NaN();
        }
        ascii.push_back(char(c));
    }
    if (digits == 0)
        return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    const char* first = ascii.data();
    const bool negative = *first == '-';
    if (negative)
        ++first;
    const auto [ptr, ec] = std::from_chars(first, ascii.data() + ascii.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large rounds to infinity, too small to zero, as IEEE 754 rounding gives.
        bool largeInteger = false;
        for (const char* p = first; p != ascii.data() + ascii.size() && *p != '.'; ++p)
            largeInteger = largeInteger || *p != '0';
        value = largeInteger ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != ascii.data() + ascii.size()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return negative ? -value : value;
}

QString numberToString(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return QStringLiteral("0"); // negative zero too
    // The shortest digits that read back as the same double, laid out without an exponent:
    // as many digits as are needed to tell the number apart, and no more.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    Q_UNUSED(ec);
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::string digits;
    while (p != end && *p != 'e') {
        if (*p != '.')
            digits.push_back(*p);
        ++p;
    }
    int exponent = 0;
    if (p != end)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // The value is 0.d1d2... times 10^(exponent + 1).
    const int pointAt = exponent + 1;
    std::string out;
    if (negative)
        out.push_back('-');
    const int count = int(digits.size());
    if (pointAt <= 0) {
        out += "0.";
        out.append(std::size_t(-pointAt), '0');
        out += digits;
    } else if (pointAt >= count) {
        out += digits;
        out.append(std::size_t(pointAt - count), '0');
    } else {
        out.append(digits, 0, std::size_t(pointAt));
        out.push_back('.');
        out.append(digits, std::size_t(pointAt), std::string::npos);
    }
    return QString::fromLatin1(out.data(), int(out.size()));
}

} // namespace OrnXPath
