"""Runs the command-line walk-through of README.md line by line, as a new user does from the
repository's root on a fresh build, and checks what each line answers and writes."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from osgeo import ogr

SOURCE, BUILD = sys.argv[4], sys.argv[5]
sys.argv = sys.argv[:4]
import invoke_checks  # noqa: E402
from invoke_checks import setUpModule, tearDownModule  # noqa: E402,F401


def walkthrough():
    """The indented lines of the README's first code block that runs zrcli with the working kit."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Run the command-line host"):]
    for block in re.findall(r"(?:^    \S.*\n)+", section, re.M):
        lines = [line[4:] for line in block.splitlines()]
        if any("cli-works" in line for line in lines):
            return lines
    raise AssertionError("README.md has no walk-through with the working kit")


class Readme(unittest.TestCase):
    def test_walkthrough_runs_end_to_end(self):
        lines = walkthrough()
        self.assertTrue(all(line.startswith("build/ci/bin/zrcli ") for line in lines), lines)
        with tempfile.TemporaryDirectory() as root:
            # The repository's root as the README sees it: the build below build/ci, the sources beside it.
            os.makedirs(os.path.join(root, "build"))
            os.symlink(BUILD, os.path.join(root, "build", "ci"))
            os.symlink(os.path.join(SOURCE, "Tools"), os.path.join(root, "Tools"))
            env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"), PWD=root)
            env.pop("LD_LIBRARY_PATH", None)
            env.pop("NO_COLOR", None)
            answers = []
            for line in lines:
                done = subprocess.run(["bash", "-c", line], cwd=root, env=env, capture_output=True, timeout=120)
                out, err = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
                self.assertEqual(done.returncode, 0, "%s\n%s%s" % (line, out, err))
                self.assertNotIn("\x1b[", out + err, line)
                answers.append((line, out, err))

            def answer(words):
                return next((out, err) for line, out, err in answers if words in line)

            self.assertTrue(answer("zrcli help")[0].startswith("Help for [zrcli]"))
            self.assertIn("Works Processor", answer("processors list")[0])
            self.assertIn("Name: Works Renamer", answer(" info")[0])
            out, err = answer(" invoke ")
            self.assertIn("hi/3/nokey", out)
            self.assertNotIn("hi/3/nokey", err)
            self.assertIn("0.Count", answer("node ls")[0])
            out, err = answer("node execute")
            self.assertIn("hello/4/nokey", out)
            for name, count, layer in (("points.gpkg", 3, None), ("corridor.gpkg", 4, "corridor")):
                source = ogr.Open(os.path.join(root, name))
                self.assertIsNotNone(source, name)
                self.assertEqual(source.GetLayer(0).GetFeatureCount(), count, name)
                if layer:
                    self.assertEqual(source.GetLayer(0).GetName(), layer)
            # The last line leaves no configuration behind.
            self.assertFalse(os.path.exists(os.path.join(root, "data", "zrcli", "config.json")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
