// The harness's test program: x_probe RECORD_FILE
//
// Shows the windows of XProbeLayout.h and appends to RECORD_FILE what a test cannot see from
// outside: "backdrop ID" and "control ID" once both are shown, "clicked" when the button is
// clicked (which opens a message box) and "closed" when that box has been closed. A press on
// the backdrop drags both windows: through the window manager where one runs, by hand where not.

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include "XProbeLayout.h"

using namespace valdmoor::test::probe;

namespace {

class Record {
  public:
    explicit Record(QString path) : path_(std::move(path)) {}
    void Add(const QString& line) const {
        QFile file(path_);
        if (file.open(QIODevice::Append)) file.write((line + "\n").toUtf8());
    }

  private:
    QString path_;
};

class Backdrop : public QWidget {
  public:
    Backdrop() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowTitle(QString::fromUtf8(kCaption));
        setGeometry(kWindow);
    }
    void Carry(QWidget* follower) { follower_ = follower; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor::fromRgb(kBackdropColour));
        QColor strip = QColor::fromRgb(kStripColour);
        strip.setAlpha(kStripAlpha);
        painter.fillRect(kStrip, strip);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        if (windowHandle()->startSystemMove()) return;
        dragging_ = true;
        grab_ = event->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragging_) move(event->globalPosition().toPoint() - grab_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }
    void moveEvent(QMoveEvent*) override {
        if (follower_) follower_->move(pos());
    }

  private:
    QWidget* follower_ = nullptr;
    bool dragging_ = false;
    QPoint grab_;
};

// A top-level window of the backdrop's, cut to its button and panel. A tool window, since Qt
// writes WM_TRANSIENT_FOR only for dialog-like window types, not for a plain Qt::Window.
class Controls : public QWidget {
  public:
    Controls(Backdrop* backdrop, const Record& record)
        : QWidget(backdrop, Qt::Tool | Qt::FramelessWindowHint), record_(record) {
        setWindowTitle(QString::fromUtf8(kCaption));
        setGeometry(kWindow);
        auto* button = new QPushButton(this);
        button->setGeometry(kButton);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; }")
                                  .arg(QColor::fromRgb(kButtonColour).name()));
        connect(button, &QPushButton::clicked, this, &Controls::ShowBox);
        setMask(QRegion(kButton).united(kPanel));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor::fromRgb(kPanelColour));
    }

  private:
    void ShowBox() {
        record_.Add("clicked");
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(kBoxTitle),
                        QStringLiteral("Probe"), QMessageBox::Ok, this);
        box.exec();
        record_.Add("closed");
    }

    const Record& record_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
    if (argc != 2) return 2;
    const Record record(QString::fromLocal8Bit(argv[1]));
    Backdrop backdrop;
    auto* controls = new Controls(&backdrop, record);
    backdrop.Carry(controls);
    backdrop.show();
    controls->show();
    record.Add(QStringLiteral("backdrop %1").arg(backdrop.winId()));
    record.Add(QStringLiteral("control %1").arg(controls->winId()));
    return app.exec();
}
