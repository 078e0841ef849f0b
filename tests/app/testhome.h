// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

// A fresh home for one test: HOME, XDG_CONFIG_HOME and XDG_STATE_HOME point
// into a temporary folder for as long as it lives, so the real settings store
// and the run report are made there.
class TestHome final {
public:
    TestHome()
        : m_oldHome(qgetenv("HOME")),
          m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
          m_oldState(qgetenv("XDG_STATE_HOME")) {
        QDir(m_dir.path()).mkpath(QStringLiteral(".config"));
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateDir()));
    }
    ~TestHome() {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        qputenv("XDG_STATE_HOME", m_oldState);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString configDir() const { return m_dir.path() + QStringLiteral("/.config"); }
    QString storeFile() const { return configDir() + QStringLiteral("/Carrowick/registry.reg"); }
    QString stateDir() const { return m_dir.path() + QStringLiteral("/.local/state"); }
    QString reportFile() const { return stateDir() + QStringLiteral("/Carrowick/last-run.log"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
    QByteArray m_oldState;
};
