// The score rule file parser on arbitrary input, and the rules it accepts
// tested against an article that the input's tail supplies.

#include "spoold/rules/scorerules.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    // Rules first, then after a form feed the article to score.
    const qsizetype split = input.indexOf('\f');
    const QByteArray rules = split < 0 ? input : input.left(split);
    const QByteArray article =
        split < 0 ? QByteArray("Subject: Re: x\r\n\r\nbody\r\n") : input.mid(split + 1);
    QStringList errors;
    const spoold::rules::RuleSet set = spoold::rules::RuleSet::parse(rules, &errors);
    set.listFor("comp.lang.c");
    set.test("comp.lang.c", article, QDeadlineTimer(20));
    return 0;
}
