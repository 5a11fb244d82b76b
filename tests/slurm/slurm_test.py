"""The README's Slurm job array and join, run on a one-node cluster of the test's own.

  run      starts munged, slurmctld and slurmd in the foreground as this process's children, with
           the key, the config, the munge socket, every state, spool, log and PID path under the
           scratch folder and ports of their own; submits tools/slurm-parts.sh as a three-part
           array and the join after it (--dependency=afterok); checks that the joined MP4 holds
           one whole run's frames and soundtrack, and that a re-run of tasks 2-3 refuses without
           DRIFT_PARTS and draws the same parts with it; then stops every daemon and any slurmstepd
  cleanup  stops whatever the PID files in the scratch folder name, and any process that carries
           the scratch folder's mark in its environment (slurmstepd, a part): what a run leaves
           when ctest's timeout kills it, which no handler of its own survives

A run gives up at its own deadline, before ctest's timeout, and stops everything on the way out.
Exit code 77 (skipped) when the Slurm, munge or ffmpeg programs are missing.
"""
import argparse
import glob
import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time

SKIPPED = 77
NEEDED = ["munged", "slurmctld", "slurmd", "sbatch", "scontrol", "sinfo", "ffmpeg", "ffprobe"]
MARK = "DRIFT_SLURM_SCRATCH"  # in every daemon's and job's environment, naming the scratch folder
PARTS = 3
# A short range at a small size: each part precomputes the music on its one CPU.
RANGE = {"DRIFT_FROM": "0", "DRIFT_TO": "3", "DRIFT_FPS": "10", "DRIFT_SIZE": "160x90"}
RANGE_FRAMES = 30
START_LIMIT = 60   # seconds for a daemon to answer
STOP_LIMIT = 10    # seconds for a daemon to end after it was asked to
POLL = 0.5

STARTED = time.monotonic()


class Deadline(Exception):
    pass


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def check(condition, message, detail=""):
    if not condition:
        fail(f"{message}\n{detail}" if detail else message)
    print(f"ok ({time.monotonic() - STARTED:.1f} s):", message)


def wait_for(condition, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(POLL)
    fail(f"{what}: not within {limit} s")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Paths:
    def __init__(self, scratch):
        self.scratch = os.path.abspath(scratch)
        self.pids = os.path.join(self.scratch, "pids")
        self.logs = os.path.join(self.scratch, "logs")
        self.munge = os.path.join(self.scratch, "munge")
        self.key = os.path.join(self.munge, "munge.key")
        self.socket = os.path.join(self.munge, "munge.socket")
        self.conf = os.path.join(self.scratch, "slurm.conf")
        self.state = os.path.join(self.scratch, "state")
        self.spool = os.path.join(self.scratch, "spool")
        self.jobs = os.path.join(self.scratch, "jobs")
        self.shared = os.path.join(self.scratch, "shared")
        self.whole = os.path.join(self.scratch, "whole")

    def pid_file(self, name):
        return os.path.join(self.pids, name + ".pid")

    def log(self, name):
        return os.path.join(self.logs, name + ".log")


# --- Stopping what a run started ------------------------------------------------------------------

def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A child that ended but was not yet reaped is no longer running.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def marked_processes(paths, pids=None):
    """Of the pids (default: all), the processes whose environment carries this scratch folder's
    mark, this one aside."""
    mark = f"{MARK}={paths.scratch}".encode()
    if pids is None:
        pids = [int(entry.split("/")[2]) for entry in glob.glob("/proc/[0-9]*")]
    found = []
    for pid in pids:
        if pid == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if mark in environ.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


def pids_in_files(paths):
    """The PIDs that the files name, of processes that still carry the mark: a PID left in a
    file from an earlier boot may name another program by now."""
    pids = []
    for name in glob.glob(os.path.join(paths.pids, "*.pid")):
        try:
            with open(name) as text:
                pids.append(int(text.read().split()[0]))
        except (OSError, ValueError, IndexError):
            pass
    return marked_processes(paths, pids)


def end_processes(pids):
    """SIGTERM, then SIGKILL for those still running after STOP_LIMIT."""
    pids = [pid for pid in set(pids) if pid > 1 and pid != os.getpid()]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    end = time.monotonic() + STOP_LIMIT
    while time.monotonic() < end and any(alive(pid) for pid in pids):
        time.sleep(0.1)
    for pid in pids:
        if alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def stop_leftovers(paths):
    """What a run that could not stop its own left: the PID files' processes and marked ones."""
    end_processes(pids_in_files(paths) + marked_processes(paths))
    for name in glob.glob(os.path.join(paths.pids, "*.pid")):
        os.remove(name)


# --- The cluster ----------------------------------------------------------------------------------

class Cluster:
    def __init__(self, paths):
        self.paths = paths
        self.children = {}
        self.env = dict(os.environ, SLURM_CONF=paths.conf, **{MARK: paths.scratch})

    def write_config(self, node):
        user = pwd.getpwuid(os.getuid()).pw_name
        cpus = len(os.sched_getaffinity(0))
        p = self.paths
        lines = [
            "ClusterName=drifttest",
            f"SlurmctldHost={node}(127.0.0.1)",
            f"SlurmctldPort={free_port()}",
            f"SlurmdPort={free_port()}",
            f"SlurmUser={user}",
            f"SlurmdUser={user}",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            f"AuthInfo=socket={p.socket}",
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "MpiDefault=none",
            "ReturnToService=2",
            f"StateSaveLocation={p.state}",
            f"SlurmdSpoolDir={p.spool}",
            f"SlurmctldPidFile={p.pid_file('slurmctld-own')}",
            f"SlurmdPidFile={p.pid_file('slurmd-own')}",
            f"SlurmctldLogFile={p.log('slurmctld')}",
            f"SlurmdLogFile={p.log('slurmd')}",
            f"NodeName={node} NodeAddr=127.0.0.1 CPUs={cpus} State=UNKNOWN",
            f"PartitionName=parts Nodes={node} Default=YES MaxTime=INFINITE State=UP",
        ]
        with open(p.conf, "w") as conf:
            conf.write("\n".join(lines) + "\n")

    def start(self, name, command):
        log = open(self.paths.log(name + "-console"), "w")
        child = subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL)
        self.children[name] = child
        with open(self.paths.pid_file(name), "w") as pid_file:
            pid_file.write(f"{child.pid}\n")
        return child

    def answers(self, command):
        return subprocess.run(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=STOP_LIMIT)

    def start_munge(self):
        p = self.paths
        os.makedirs(p.munge, mode=0o700)
        with open(p.key, "wb") as key:
            key.write(secrets.token_bytes(1024))
        os.chmod(p.key, 0o400)
        self.start("munged", ["munged", "-F", "--force", f"--socket={p.socket}", f"--key-file={p.key}",
                              f"--pid-file={p.pid_file('munged-own')}", f"--log-file={p.log('munged')}",
                              f"--seed-file={os.path.join(p.munge, 'munged.seed')}"])
        wait_for(lambda: os.path.exists(p.socket) or self.ended("munged"), START_LIMIT, "munged's socket")
        check(not self.ended("munged"), "munged runs on the scratch folder's socket")

    def start_slurm(self):
        self.start("slurmctld", ["slurmctld", "-D", "-f", self.paths.conf])
        wait_for(lambda: self.ended("slurmctld") or "UP" in self.answers(["scontrol", "ping"]).stdout,
                 START_LIMIT, "slurmctld's answer to scontrol ping")
        check(not self.ended("slurmctld"), "slurmctld answers")
        self.start("slurmd", ["slurmd", "-D", "-f", self.paths.conf])
        wait_for(lambda: self.ended("slurmd") or self.node_state() == "idle", START_LIMIT, "the node to be idle")
        check(not self.ended("slurmd"), "slurmd runs and the node is idle")

    def node_state(self):
        return self.answers(["sinfo", "-h", "-N", "-o", "%T"]).stdout.strip()

    def ended(self, name):
        return self.children[name].poll() is not None

    def stop(self):
        """Asks both Slurm daemons to shut down, then ends every child, slurmstepd and job left."""
        if any(name != "munged" and not self.ended(name) for name in self.children):
            try:
                self.answers(["scontrol", "shutdown"])
            except (OSError, subprocess.SubprocessError):
                pass
            end = time.monotonic() + STOP_LIMIT
            while time.monotonic() < end and not all(self.ended(n) for n in self.children if n != "munged"):
                time.sleep(0.1)
        leftovers = [c.pid for c in self.children.values() if c.poll() is None] + marked_processes(self.paths)
        end_processes(leftovers)
        for child in self.children.values():
            child.wait()
        stop_leftovers(self.paths)


# --- The capture --------------------------------------------------------------------------------

def job_fields(cluster, job):
    """Each task's key=value fields, as scontrol shows a job for a while after it ended."""
    shown = cluster.answers(["scontrol", "-o", "show", "job", job]).stdout
    return [dict(word.split("=", 1) for word in line.split() if "=" in word) for line in shown.splitlines()]


def wait_for_job(cluster, job, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        tasks = job_fields(cluster, job)
        states = {task.get("JobState") for task in tasks}
        if tasks and states <= {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY"}:
            return tasks
        if any(task.get("Reason") == "DependencyNeverSatisfied" for task in tasks):
            return tasks
        time.sleep(POLL)
    raise Deadline


def job_outputs(paths):
    texts = []
    for name in sorted(glob.glob(os.path.join(paths.jobs, "*.out"))):
        with open(name, errors="replace") as text:
            texts.append(f"--- {os.path.basename(name)}\n{text.read()}")
    return "\n".join(texts)


def sbatch(cluster, capture, *words, **variables):
    """sbatch with the test's values in the environment it passes on (and no DRIFT_PARTS unless given)."""
    paths = cluster.paths
    env = dict(cluster.env, DRIFT_BUILD=os.path.dirname(capture), DRIFT_SHARED=paths.shared, **RANGE)
    env.pop("DRIFT_PARTS", None)
    env.update(variables)
    return subprocess.run(["sbatch", "--parsable", *words], env=env, cwd=paths.jobs,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def submit(cluster, parts_script, capture):
    """The README's two sbatch commands, with the test's counts and values."""
    paths = cluster.paths
    sbatch_here = lambda *words: sbatch(cluster, capture, *words)
    parts = sbatch_here(f"--array=1-{PARTS}", "--cpus-per-task=1", parts_script)
    check(parts.returncode == 0, f"sbatch takes the job array: {parts.stdout.strip()}")
    parts_id = parts.stdout.strip().split(";")[0]
    join = sbatch_here(f"--dependency=afterok:{parts_id}", "--wrap",
                  f"{capture} --join {paths.shared}/drift.mp4 {paths.shared}/part-*.mp4")
    check(join.returncode == 0, f"sbatch takes the join after it: {join.stdout.strip()}")
    return parts_id, join.stdout.strip().split(";")[0]


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def rerun_parts(cluster, parts_script, capture, deadline):
    """Tasks 2 and 3 submitted again, as after a failure: without DRIFT_PARTS the array's count is
    not the capture's, and they refuse, leaving the finished parts; with it (the README's re-run)
    they draw the same parts again, byte for byte."""
    paths = cluster.paths
    rerun = [2, 3]
    finished = {k: read_bytes(os.path.join(paths.shared, f"part-{k}.mp4")) for k in rerun}
    same_parts = lambda: all(read_bytes(os.path.join(paths.shared, f"part-{k}.mp4")) == finished[k] for k in rerun)
    for variables, state in (({}, "FAILED"), ({"DRIFT_PARTS": str(PARTS)}, "COMPLETED")):
        job = sbatch(cluster, capture, "--array=2-3", "--cpus-per-task=1", parts_script, **variables)
        check(job.returncode == 0, f"sbatch takes the re-run of tasks 2-3 with {variables or 'no DRIFT_PARTS'}")
        tasks = wait_for_job(cluster, job.stdout.strip().split(";")[0], deadline)
        check([task.get("JobState") for task in tasks] == [state] * len(rerun),
              f"the re-run with {variables or 'no DRIFT_PARTS'}: {state}", job_outputs(paths))
        check(same_parts(), "parts 2 and 3 are the finished ones, byte for byte")
    check("set DRIFT_PARTS to the capture's part count" in job_outputs(paths),
          "the refused tasks say why in one line", job_outputs(paths))
    check(same_files(os.path.join(paths.shared, "frames"), os.path.join(paths.whole, "frames")),
          "the re-run's PNG frames are the whole run's, byte for byte")


def run_whole(capture, paths):
    os.makedirs(paths.whole)
    whole = subprocess.run([capture, "--size", RANGE["DRIFT_SIZE"], "--from", RANGE["DRIFT_FROM"], "--to",
                            RANGE["DRIFT_TO"], "--fps", RANGE["DRIFT_FPS"], "--quiet",
                            "--frames", os.path.join(paths.whole, "frames"),
                            "--video", os.path.join(paths.whole, "whole.mp4")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(whole.returncode == 0, "one whole run of the range", whole.stdout)


def tool_output(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout


def probe(video):
    entries = "stream=codec_type,nb_read_frames,duration,sample_rate,channels:format=duration"
    return tool_output(["ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of", "compact",
                        video]).decode()


def picture_digests(video):
    lines = tool_output(["ffmpeg", "-v", "error", "-i", video, "-map", "0:v", "-f", "framemd5", "-"]).decode()
    return [line.rsplit(",", 1)[1].strip() for line in lines.splitlines() if line and not line.startswith("#")]


def sound_digest(video):
    return tool_output(["ffmpeg", "-v", "error", "-i", video, "-map", "0:a", "-f", "md5", "-"])


def same_files(dir_a, dir_b):
    names = sorted(os.listdir(dir_a))
    if names != sorted(os.listdir(dir_b)):
        return False
    for name in names:
        with open(os.path.join(dir_a, name), "rb") as a, open(os.path.join(dir_b, name), "rb") as b:
            if a.read() != b.read():
                return False
    return True


def check_joined(paths):
    joined = os.path.join(paths.shared, "drift.mp4")
    whole = os.path.join(paths.whole, "whole.mp4")
    check(os.path.exists(joined), "the join wrote the MP4")
    streams = probe(joined)
    check(streams == probe(whole), "the joined MP4's streams are the whole run's", streams)
    video = [line for line in streams.splitlines() if "codec_type=video" in line]
    check(len(video) == 1 and video[0].endswith(f"|nb_read_frames={RANGE_FRAMES}") and "codec_type=audio" in streams,
          f"it holds all {RANGE_FRAMES} frames and the sound")
    parts = [os.path.join(paths.shared, f"part-{k}.mp4") for k in range(1, PARTS + 1)]
    check(picture_digests(joined) == sum((picture_digests(part) for part in parts), []),
          "its pictures are the parts' own, in order")
    check(sound_digest(joined) == sound_digest(whole), "its soundtrack is the whole run's")
    check(same_files(os.path.join(paths.shared, "frames"), os.path.join(paths.whole, "frames")),
          f"the parts' {RANGE_FRAMES} PNG frames are the whole run's, byte for byte")


def run(args):
    paths = Paths(args.scratch)
    stop_leftovers(paths)
    shutil.rmtree(paths.scratch, ignore_errors=True)
    for folder in (paths.pids, paths.logs, paths.state, paths.spool, paths.jobs, paths.shared):
        os.makedirs(folder)
    cluster = Cluster(paths)

    def on_deadline(signum, frame):
        raise Deadline

    signal.signal(signal.SIGALRM, on_deadline)
    signal.signal(signal.SIGTERM, on_deadline)
    signal.alarm(args.deadline)
    try:
        cluster.write_config(socket.gethostname().split(".")[0])
        cluster.start_munge()
        cluster.start_slurm()
        parts, join = submit(cluster, args.parts_script, args.capture)
        run_whole(args.capture, paths)
        tasks = wait_for_job(cluster, parts, args.deadline)
        check([task.get("JobState") for task in tasks] == ["COMPLETED"] * PARTS,
              f"all {PARTS} parts completed", job_outputs(paths))
        check(wait_for_job(cluster, join, args.deadline)[0].get("JobState") == "COMPLETED",
              "the join completed after them", job_outputs(paths))
        check_joined(paths)
        rerun_parts(cluster, args.parts_script, args.capture, args.deadline)
    except Deadline:
        fail(f"the test's own deadline of {args.deadline} s passed\n{job_outputs(paths)}")
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        cluster.stop()
        print(f"stopped every daemon and step after {time.monotonic() - STARTED:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["run", "cleanup"])
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--capture", help="drift-capture")
    parser.add_argument("--parts-script", help="tools/slurm-parts.sh")
    parser.add_argument("--deadline", type=int, default=600, help="seconds the run may take")
    args = parser.parse_args()
    if args.command == "cleanup":
        stop_leftovers(Paths(args.scratch))
        return
    missing = [name for name in NEEDED if not shutil.which(name)]
    if missing:
        print("skipped: not on the PATH:", " ".join(missing))
        sys.exit(SKIPPED)
    run(args)


if __name__ == "__main__":
    main()
