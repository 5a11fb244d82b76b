#!/bin/sh
# One part of a capture per task of a Slurm job array; the join runs once every part has
# succeeded (see the README). sbatch reads these two lines before any shell runs and expands
# no variables in them: give other values on its command line (sbatch --array=1-8 ...).
#SBATCH --array=1-24
#SBATCH --cpus-per-task=16

# What a site changes: drift-capture's build folder (the same path on every node), a folder that
# every node mounts, the range, the size, and the capture's part count.
build=${DRIFT_BUILD:-/opt/drift/build}
shared=${DRIFT_SHARED:-/shared}
from=${DRIFT_FROM:-0}
to=${DRIFT_TO:-180}
fps=${DRIFT_FPS:-60}
size=${DRIFT_SIZE:-3840x2160}
parts=${DRIFT_PARTS:-}

# Without DRIFT_PARTS the array must be the whole capture, 1 to N: a re-run of some tasks
# (sbatch --array=2-4) counts only the tasks it re-runs, and would draw other parts.
if [ -z "$parts" ]; then
  if [ "$SLURM_ARRAY_TASK_MIN" = 1 ] && [ "$SLURM_ARRAY_TASK_COUNT" = "$SLURM_ARRAY_TASK_MAX" ]; then
    parts=$SLURM_ARRAY_TASK_MAX
  else
    echo "slurm-parts.sh: tasks $SLURM_ARRAY_TASK_MIN to $SLURM_ARRAY_TASK_MAX are not a whole array from 1: set DRIFT_PARTS to the capture's part count" >&2
    exit 2
  fi
fi

export LP_NUM_THREADS="$SLURM_CPUS_PER_TASK"
exec "$build/drift-capture" --size "$size" --from "$from" --to "$to" --fps "$fps" --quiet \
  --segment "$SLURM_ARRAY_TASK_ID/$parts" \
  --frames "$shared/frames" --video "$shared/part-$SLURM_ARRAY_TASK_ID.mp4"
