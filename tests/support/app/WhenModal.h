#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace TestSupport {

// Runs `act` on the modal widget of type W once it is up (the modal call blocks the test meanwhile).
template <typename W> void whenModal(std::function<void(W &)> act) {
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (auto *widget = qobject_cast<W *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*widget);
        }
    });
    timer->start();
}

} // namespace TestSupport
