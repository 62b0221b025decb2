/*
 * Gives the bench its per-user functions store as soon as the document exists.
 */
#include "shell/ZantrelDoc.h"

#include "resources/AppStrings.h"
#include "session/MeterOperations.h"

CZantrelDoc::CZantrelDoc()
{
    m_bench.Operations().SetStore(FunctionsStore::ForUser(
        QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kApplicationTitle)));
}
