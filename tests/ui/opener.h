#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace corvanel::test_support {

/// Stands in for the desktop while it lives: records each file, folder and web page it is asked
/// to open, in order, and opens nothing.
class Opener : public QObject {
    Q_OBJECT

public:
    Opener();
    ~Opener() override;

    /// What was opened, each local path by its last component and each web page by its address.
    QStringList names() const;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);
};

} // namespace corvanel::test_support
