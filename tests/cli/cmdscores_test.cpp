// zedora-cli's scores command in this process, against the scripted server:
// a group whose article list fails leaves no progress handler of the command
// behind on the connection.

#include "cli/clicommands.h"
#include "tests/support/fakespool.h"

#include <cstdio>
#include <memory>

namespace {

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

TEST_F(CorvaneTest, AFailingArticleListLeavesNoProgressHandlerBehind)
{
    serve(
        {{"alt.test", 2, 1, 2, {{1, "Subject: a\r\n\r\nx\r\n"}, {2, "Subject: b\r\n\r\ny\r\n"}}}});
    server.on(QStringLiteral("NewsArtText"), [](platform::Arguments &) -> platform::Variant {
        throw platform::AutomationError(QStringLiteral("Server failure"));
    });
    const std::unique_ptr<std::FILE, FileCloser> nowhere(std::fopen("/dev/null", "w"));
    ASSERT_TRUE(nowhere);
    cli::Context context(nowhere.get(), nowhere.get(), [this] { return makeDispatch(); });

    EXPECT_EQ(cli::runCli({QStringLiteral("zedora-cli"), QStringLiteral("scores"),
                           QStringLiteral("--articles"), QStringLiteral("alt.test")},
                          context, nowhere.get(), nowhere.get()),
              int(cli::ExitError));
    EXPECT_TRUE(server.methods().contains(QStringLiteral("NewsArtText")));
    // The command's progress line is gone; nothing on the connection calls it.
    EXPECT_FALSE(context.corvane().OnProgress);
}
