/*
 * Gives the MarkStore functions and PNGFile::data empty bodies: saving and forgetting do nothing,
 * and reading yields none or empty values. MarkStore.cpp defines the same MarkStore functions, so
 * a program links one or the other.
 */
#include "markup/MarkStore.h"
namespace ombrel {
void MarkStore::save(const Markup&, const QString&) { }
std::optional<MarkStore::Loaded> MarkStore::load(const QString&)
{
    return std::nullopt;
}
QString MarkStore::words(const QString&)
{
    return {};
}
void MarkStore::forget(const QString&) { }
MarkStore::Saved MarkStore::saved(const Markup&)
{
    return {};
}
QByteArray MarkStore::encode(const Saved&)
{
    return {};
}
std::optional<MarkStore::Saved> MarkStore::decode(const QByteArray&)
{
    return std::nullopt;
}
MarkStore::Files MarkStore::files(const QString&)
{
    return {};
}
std::optional<QByteArray> PNGFile::data(const QImage&)
{
    return std::nullopt;
}
} // namespace ombrel
