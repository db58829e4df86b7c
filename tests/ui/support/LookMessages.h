#pragma once
// Collects the lines the look writes to standard error (category "qakb.look")
// while it lives; every other message goes on to the handler before it.
#include <QStringList>
#include <QtGlobal>

class LookMessages
{
public:
    LookMessages()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&handle);
    }
    ~LookMessages()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LookMessages(const LookMessages &) = delete;
    LookMessages &operator=(const LookMessages &) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && context.category && qstrcmp(context.category, "qakb.look") == 0) {
            s_current->lines << message;
            return;
        }
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    inline static LookMessages *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};
