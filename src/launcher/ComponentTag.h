#pragma once
// The Tag every form component carries (an integer the form's code gives meaning to: a status
// label's text index, a language button's offset, a drag area marker). Kept as a property of the
// widget. Main thread.

#include <QWidget>

namespace valdmoor {

inline int Tag(const QWidget* component) {
    return component->property("Tag").toInt();
}

inline void SetTag(QWidget* component, int tag) {
    component->setProperty("Tag", tag);
}

}  // namespace valdmoor
