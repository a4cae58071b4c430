// How an operation ended, as the worker records it: an error that ends an
// operation is never left as a success.
#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "tests/support/engine_sandbox.h"
#include "tests/support/versions.h"

namespace {

enum class TThrown { RuntimeError, BadAlloc, NotAnException };

struct ThrowCase {
    const char* name;
    TThrown thrown;
    const char* detail;
};

const ThrowCase kThrown[] = {
    {"runtime_error", TThrown::RuntimeError, "cannot go on: injected"},
    {"bad_alloc", TThrown::BadAlloc, "not enough memory"},
    {"not_an_exception", TThrown::NotAnException, "an unknown error"},
};

const TWebOperation kOperations[] = {TWebOperation::twoConfiguration, TWebOperation::twoDownloader,
                                     TWebOperation::twoDownload, TWebOperation::twoInstall};

void Throw(TThrown aThrown)
{
    switch (aThrown) {
    case TThrown::RuntimeError: throw std::runtime_error("cannot go on: injected");
    case TThrown::BadAlloc: throw std::bad_alloc();
    case TThrown::NotAnException: throw 7;
    }
}

using OutcomeCase = std::tuple<TWebOperation, ThrowCase>;

std::string OutcomeCaseText(const OutcomeCase& aCase)
{
    static const char* const kNames[] = {"configuration", "wizard_launch", "download", "install"};
    return std::string(kNames[static_cast<int>(std::get<0>(aCase))]) + "_" + std::get<1>(aCase).name;
}

std::string OutcomeCaseName(const ::testing::TestParamInfo<OutcomeCase>& aInfo)
{
    return OutcomeCaseText(aInfo.param);
}

void PrintTo(const OutcomeCase& aCase, std::ostream* aOut)
{
    *aOut << OutcomeCaseText(aCase);
}

class ThrowingOperation : public EngineSandbox, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ThrowingOperation, EndsAsAnErrorWithItsText)
{
    const auto& [operation, thrown] = GetParam();
    mEnvironment.operationSeam = [&, operation = operation, thrown = thrown.thrown](TWebOperation aRunning) {
        if (aRunning == operation)
            Throw(thrown);
    };
    mData.SetResult(true);
    Run(operation);
    EXPECT_FALSE(mData.Result());
    const TOutcome outcome = mData.Outcome();
    EXPECT_EQ(outcome.code, TOutcomeCode::Error);
    EXPECT_EQ(outcome.detail, thrown.detail);
    EXPECT_TRUE(mData.Terminado());
}

INSTANTIATE_TEST_SUITE_P(Cases, ThrowingOperation,
                         ::testing::Combine(::testing::ValuesIn(kOperations), ::testing::ValuesIn(kThrown)),
                         OutcomeCaseName);

// Not injected: a newer wizard with a name that leads elsewhere stops the
// configuration, which must not be taken for a good one.
TEST_F(EngineSandbox, RefusedWizardNameEndsTheConfigurationAsAnError)
{
    ServeInfo("[General]\nVersion=" + NewerVersion() + "\nDownloader=../evil\nPath=" + mServer.Url("/wiz")
              + "\n[Downloads]\nPath=" + mServer.Url("/rel") + "\n");
    Run(TWebOperation::twoConfiguration);
    EXPECT_FALSE(mData.Result());
    const TOutcome outcome = mData.Outcome();
    EXPECT_EQ(outcome.code, TOutcomeCode::Error);
    EXPECT_EQ(outcome.detail, "refusing wizard name ../evil");
    EXPECT_EQ(outcome.file, mServer.Url("/info.ini"));
}

// Each way an operation ends without an error has its own code; a success
// names no file.
TEST_F(EngineSandbox, EveryEndHasItsCode)
{
    ServeInfo(ReleaseInfo({{"a.bin", "abc"}}));
    Run(TWebOperation::twoConfiguration);
    ASSERT_TRUE(mData.Result());
    EXPECT_EQ(mData.Outcome().code, TOutcomeCode::Done);
    EXPECT_EQ(mData.Outcome().file, "");

    mServer.SetRoute("/rel/a.bin", {.body = "abd"});
    mData.SetCarpetaDestino((mRoot / "dest").string());
    Run(TWebOperation::twoDownload);
    EXPECT_FALSE(mData.Result());
    TOutcome outcome = mData.Outcome();
    EXPECT_EQ(outcome.code, TOutcomeCode::FileFailed);
    EXPECT_EQ(outcome.file, "a.bin");
    EXPECT_EQ(outcome.detail.rfind("checksum mismatch for a.bin", 0), 0u) << outcome.detail;

    mData.SetArchSetup("a.bin");
    Run(TWebOperation::twoInstall);
    outcome = mData.Outcome();
    EXPECT_EQ(outcome.code, TOutcomeCode::LaunchRefused);
    EXPECT_EQ(outcome.detail, "it is not a file this run verified");

    mServer.SetRoute("/info.ini", {.status = 404});
    Run(TWebOperation::twoConfiguration);
    EXPECT_EQ(mData.Outcome().code, TOutcomeCode::InfoFileNotFetched);
}

}  // namespace
