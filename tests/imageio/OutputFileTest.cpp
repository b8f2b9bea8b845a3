// The safe write's last step where a result may not replace a file: the link decides, so a file
// that takes the name while the result is written keeps it.
#include "TestCommon.h"

#include <OutputFile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

TEST(OutputFileTest, NeverReplacingKeepsAFileThatAppearsBeforeTheCommitAndOtherwiseLinksTheResult)
{
	test::TempFolder folder;
	std::string target = folder.File("result");
	struct Case {
		const char* what;
		bool appears;  // another file takes the name before the commit
	};
	for (const Case& c : {Case{"a free name", false}, Case{"a name taken meanwhile", true}}) {
		SCOPED_TRACE(c.what);
		std::remove(target.c_str());
		{
			imageio::OutputFile output(target, imageio::Replace::kNever);
			std::fputs("ours", output.File());
			if (c.appears) {
				test::write_file(target, "theirs");
				EXPECT_THROW(output.Commit(), imageio::TargetExists);
			} else {
				output.Commit();
			}
		}
		EXPECT_EQ(test::read_file(target), c.appears ? "theirs" : "ours");
		// Nothing is left beside it.
		EXPECT_EQ(test::folder_entries(folder.Path()), std::vector<std::string>{"result"});
	}
	// A name taken before is refused at once; replacing is still the default.
	EXPECT_THROW(imageio::OutputFile(target, imageio::Replace::kNever), imageio::TargetExists);
	imageio::OutputFile replacing(target);
	std::fputs("replaced", replacing.File());
	replacing.Commit();
	EXPECT_EQ(test::read_file(target), "replaced");
}

}  // namespace
