// corvane-spoold against hostile rules, articles and messages: the server
// must stay up and keep answering every client.

#include "busfixture.h"
#include "spooltestutil.h"

#include <QDBusConnectionInterface>

using namespace spooltest;
using platform::Argument;
using platform::Arguments;

namespace {

Arguments importArguments(const QByteArray &article)
{
    return Arguments{Argument::byReference(article), Argument::byValue(""), Argument::byValue(true),
                     Argument::byValue(false)};
}

Arguments scoreTestArguments(const QByteArray &group, const QByteArray &article)
{
    return Arguments{Argument::byReference(group), Argument::byValue(article),
                     Argument::byReference(QByteArray())};
}

// A group repeated once per byte recurses once per byte in PCRE's
// interpreter, deeper than any thread's stack for a long article.
TEST_F(SpoolBusTest, ARuleThatRecursesPerByteNeitherCrashesScoringNorImport)
{
    writeFile(basePath("server/scores/rules.txt"), "*  body  +1  (.|\\n)*x\n");
    startServer();
    const QByteArray article = "Newsgroups: alt.test\r\n\r\n" + QByteArray(20'000, 'y') + "\r\n";
    Arguments score = scoreTestArguments("alt.test", article);
    const int32_t result = m_object->invoke(QStringLiteral("NewsScoreTest"), score).toInt();
    EXPECT_EQ(result, 0); // the rule gave up or found no "x"
    EXPECT_TRUE(call("NewsImport", importArguments(article)).toBool());
    EXPECT_EQ(call("NewsArtCount", openGroup("alt.test")).toInt(), 1);
    EXPECT_TRUE(call("ControlIsIdle").toBool());
}

} // namespace
