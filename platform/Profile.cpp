/*
 * Reads and writes per-user integer and string settings through QSettings, addressed as
 * "section/key". Each call opens its own settings object and drops it on return, so the functions
 * share no state but the cached application name. Writes sync at once and report whether the store
 * took them.
 */
#include "platform/Profile.h"

#include <QSettings>
#include <QString>

#include <filesystem>
#include <memory>
#include <system_error>

namespace pg {
namespace {

// Local 8-bit encoding both ways, matching GetProfileString's conversion back.
QString Q(std::string_view s) {
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

QString KeyPath(std::string_view section, std::string_view key) {
    return Q(section) + QLatin1Char('/') + Q(key);
}

std::unique_ptr<QSettings> OpenProfile() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Varnok software"),
                                       QString::fromStdString(ApplicationName()));
}

} // namespace

std::string ApplicationName() {
    // Computed once; an unreadable executable link or empty stem falls back to a fixed name.
    static const std::string name = [] {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::string stem = ec ? std::string() : exe.stem().string();
        return stem.empty() ? std::string("pagegatherer") : stem;
    }();
    return name;
}

int GetProfileInt(std::string_view section, std::string_view key, int def) {
    auto settings = OpenProfile();
    QVariant v = settings->value(KeyPath(section, key));
    if (!v.isValid())
        return def;
    bool ok = false;
    // Read as trimmed text, so " 42 " gives 42, while "4x" or "" gives def.
    int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : def;
}

bool WriteProfileInt(std::string_view section, std::string_view key, int value) {
    auto settings = OpenProfile();
    settings->setValue(KeyPath(section, key), value);
    // Without the sync, status would not reflect this write.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def) {
    auto settings = OpenProfile();
    QVariant v = settings->value(KeyPath(section, key));
    if (!v.isValid())
        return std::string(def);
    return v.toString().toLocal8Bit().toStdString();
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value) {
    auto settings = OpenProfile();
    settings->setValue(KeyPath(section, key), Q(value));
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace pg
