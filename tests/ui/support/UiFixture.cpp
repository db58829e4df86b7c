#include "UiFixture.h"

#include "ui/widgets/Dialogs.h"

UiFixture::UiFixture(bool sample, const QString &look)
{
    qakb::seed::InitOptions options;
    options.sample = sample;
    options.look = look;
    options.adminPassword = QStringLiteral("test-password");
    qakb::seed::initDataFolder(m_dir.path(), options);
    m_dm = std::make_unique<TDM>(m_dir.path());
    m_dm->openDatabase();
    m_dm->tbPic->open();
    m_dm->tbGraphic->open();
    qakb::ui::Dialogs::setTestMode(true);
}

UiFixture::~UiFixture() = default;

void UiFixture::exec(const QString &sql, const QVariantList &params)
{
    qakb::Statement st = m_dm->database().prepare(sql);
    st.bindAll(params);
    while (st.step()) {
    }
    m_dm->database().noteWrite();
}
