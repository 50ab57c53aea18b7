#pragma once
// The operator's switch (quillmark --news-without-sandbox) that lets the news panel show its page
// without the web engine's sandbox where the sandbox cannot start. The entry holds "1" when the
// switch is on; any other content, or no entry, is off.

#include <QString>

namespace valdmoor {

inline const QString kNewsWithoutSandboxEntryName = QStringLiteral("NEWS/WITHOUT-SANDBOX");

}  // namespace valdmoor
