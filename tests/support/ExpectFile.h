#pragma once

// What writing and reading the fixtures' .expect files share: how a file line spells a name and
// a content's digest.

#include <QByteArrayView>
#include <QCryptographicHash>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// The SHA-256 of some bytes, as 64 lowercase hexadecimal digits.
inline std::string sha256(const std::vector<std::uint8_t>& bytes) {
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A name as a file line writes it: control bytes, "\" and a closing blank as \xHH.
inline std::string escapedName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F || byte == '\\' || (byte == ' ' && i + 1 == name.size())) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += name[i];
        }
    }
    return out;
}

}  // namespace testing_support
