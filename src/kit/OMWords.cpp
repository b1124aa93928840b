#include "kit/OMWords.h"

#include <QCoreApplication>

namespace ombrel::OMWords {

const QString& cancel()
{
    static const QString word = QCoreApplication::translate("family", "Cancel");
    return word;
}

const QString& tryAgain()
{
    static const QString word = QCoreApplication::translate("family", "Try again");
    return word;
}

const QString& signOutMenu()
{
    static const QString word = QCoreApplication::translate("family", "Sign Out");
    return word;
}

} // namespace ombrel::OMWords
