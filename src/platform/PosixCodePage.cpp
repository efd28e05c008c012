#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include "CodePage.h"

namespace kavrel {
namespace {
constexpr char kStoredCodePage[] = "windows-1251";
}

std::optional<std::string> toStoredName(std::string_view systemName) {
    const QByteArray raw(systemName.data(), static_cast<qsizetype>(systemName.size()));
    const QString name = QFile::decodeName(raw);
    // A name that is not valid in the system's encoding does not survive the trip either.
    if (QFile::encodeName(name) != raw) return std::nullopt;
    QStringEncoder encoder(kStoredCodePage);
    const QByteArray stored = encoder.encode(name);
    if (encoder.hasError()) return std::nullopt;
    return stored.toStdString();
}

std::string fromStoredName(std::string_view storedName) {
    QStringDecoder decoder(kStoredCodePage);
    const QString name = decoder.decode(
        QByteArrayView(storedName.data(), static_cast<qsizetype>(storedName.size())));
    return QFile::encodeName(name).toStdString();
}

// Windows has its own (WindowsCodePage.cpp), which ignores letter case.
bool namesOneFile(std::string_view first, std::string_view second) { return first == second; }

std::filesystem::path systemPath(std::string_view spelling) {
    return std::filesystem::path(spelling);
}

std::string systemSpelling(const std::filesystem::path& path) { return path.native(); }

std::string systemSpelling(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace kavrel
