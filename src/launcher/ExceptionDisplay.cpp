/*
 * Shows exceptions that escape a handler in a modal box and returns normally once it is dismissed.
 */
#include "launcher/ExceptionDisplay.h"

#include <QMessageBox>

#include "core/Exception.h"

namespace valdmoor {

void ShowException(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Valdmoor"), message, QMessageBox::Ok);
    box.exec();
}

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& error) {
        ShowException(error.Message());
    } catch (const std::exception& error) {
        // what() gives plain bytes, so they are decoded with the system's local encoding.
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QString());
    }
}

}  // namespace valdmoor
