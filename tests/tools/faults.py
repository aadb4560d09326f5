"""Puts each fault of a faults file into an exported tree in turn; see faults.sh."""
import pathlib
import subprocess
import sys


def read_faults(path):
    faults, current = [], None
    for line in pathlib.Path(path).read_text().splitlines():
        if line.startswith("#") or (not line.strip() and current is None):
            continue
        if line.startswith("== "):
            name, _, what = line[3:].partition(": ")
            current = {"name": name, "what": what, "old": [], "new": []}
            faults.append(current)
        elif line.startswith("file: "):
            current["file"] = line[6:]
        elif line.startswith("-"):
            current["old"].append(line[2:])
        elif line.startswith("+"):
            current["new"].append(line[2:])
        elif not line.strip():
            current = None
        else:
            sys.exit(f"{path}: cannot read the line {line!r}")
    for f in faults:
        f["old"] = "\n".join(f["old"])
        f["new"] = "\n".join(f["new"])
    return faults


def misplaced(faults, root):
    """The faults whose text does not occur exactly once in their file, each with its count:
    such a fault would be put in somewhere else, or nowhere."""
    found = []
    for f in faults:
        source = pathlib.Path(root) / f.get("file", "")
        count = source.read_text().count(f["old"]) if f["old"] and source.is_file() else 0
        if count != 1:
            found.append((f, count))
    return found


def check(faults_file, root):
    """Refuses the list when a fault's text does not occur exactly once in its file."""
    wrong = misplaced(read_faults(faults_file), root)
    for f, count in wrong:
        print(f"{faults_file}: {f['name']}: its text occurs {count} times in "
              f"{f.get('file', '(no file)')}, not once", file=sys.stderr)
    sys.exit(1 if wrong else 0)


def main():
    if sys.argv[1] == "--check":
        check(*sys.argv[2:4])
    faults_file, work, jobs, *only = sys.argv[1:]
    work = pathlib.Path(work)
    faults = [f for f in read_faults(faults_file) if not only or f["name"] in only]
    results = {"caught": [], "UNSEEN": [], "did not build": [], "not found": []}
    for f in faults:
        source = work / "src" / f["file"]
        text = source.read_text()
        if text.count(f["old"]) != 1:
            verdict = "not found"
        else:
            source.write_text(text.replace(f["old"], f["new"]))
            try:
                log = work / "logs" / f"{f['name']}.log"
                built = subprocess.run(
                    ["cmake", "--build", str(work / "build"), f"-j{jobs}"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
                if not built:
                    verdict = "did not build"
                else:
                    with open(log, "w") as out:
                        failed = subprocess.run(
                            ["ctest", "-E", "fuzz_smoke", f"-j{jobs}", "--timeout", "120"],
                            cwd=work / "build", stdout=out, stderr=subprocess.STDOUT).returncode
                    verdict = "caught" if failed else "UNSEEN"
            finally:
                source.write_text(text)
        results[verdict].append(f["name"])
        print(f"{verdict:>13}  {f['name']}: {f['what']}", flush=True)
    subprocess.run(["cmake", "--build", str(work / "build"), f"-j{jobs}"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f"{len(results['caught'])} of {len(faults)} caught; unseen: "
          f"{', '.join(results['UNSEEN']) or 'none'}")
    for verdict in ("did not build", "not found"):
        if results[verdict]:
            print(f"{verdict}: {', '.join(results[verdict])}")


if __name__ == "__main__":
    main()
