#include "transport_settings.h"

#include <mutex>

namespace {

struct Values
{
    std::mutex mutex;
    QString canPlugin = QString::fromLatin1(TransportSettings::kDefaultCanPlugin);
};

// Built on first use, so a port created by a static initialiser still finds its defaults.
Values& values()
{
    static Values instance;
    return instance;
}

} // namespace

void TransportSettings::setCanPlugin(const QString& plugin)
{
    const QString trimmed = plugin.trimmed();
    Values& v = values();
    std::lock_guard<std::mutex> lock(v.mutex);
    v.canPlugin = trimmed.isEmpty() ? QString::fromLatin1(kDefaultCanPlugin) : trimmed;
}

QString TransportSettings::canPlugin()
{
    Values& v = values();
    std::lock_guard<std::mutex> lock(v.mutex);
    return v.canPlugin;
}
