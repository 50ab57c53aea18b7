#pragma once
// The application's standard exception display: a modal error box, caption "Valdmoor", with
// the exception's message. Event handlers of the window run through RunHandler, so an exception
// never unwinds through Qt's event loop: it is shown, and the handler's work ends there. Main
// thread.

#include <QString>
#include <functional>

namespace valdmoor {

void ShowException(const QString& message);

// Runs handler; an Exception (or any other exception, shown with an empty message) escaping it
// is shown by ShowException.
void RunHandler(const std::function<void()>& handler);

}  // namespace valdmoor
