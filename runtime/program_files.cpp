// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/program_files.h"

#include "runtime/resources_init.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

namespace runtime {

namespace {
// Locates the program's folder, reads compiled-in resources and writes or deletes whole files,
// taking std::string paths as UTF-8. The override lives in a function-local static shared by
// ProgramFolder and OverrideProgramFolder.
std::string& FolderOverride() {
    static std::string folder;
    return folder;
}
}  // namespace

std::string ProgramFolder() {
    if (!FolderOverride().empty())
        return FolderOverride();
    return QCoreApplication::applicationDirPath().toStdString();
}

void OverrideProgramFolder(const std::string& folder) { FolderOverride() = folder; }

std::optional<std::vector<char>> LoadResData(const std::string& name, const std::string& type) {
    InitStrumlightResources();
    // The type comes first in the path: name "101" of type "WAVE" opens ":/WAVE/101".
    QFile file(QStringLiteral(":/%1/%2").arg(QString::fromStdString(type), QString::fromStdString(name)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    return std::vector<char>(data.begin(), data.end());
}

bool Kill(const std::string& path) {
    return QFile::remove(QString::fromStdString(path));
}

void WriteFileBytes(const std::string& path, const std::vector<char>& bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("Path/File access error");
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error("Device I/O error");
    // QFile buffers what it is given, so a full disk may show only at this flush; the destructor
    // would close the file without reporting the failure.
    if (!file.flush())
        throw std::runtime_error("Device I/O error");
}

}  // namespace runtime
