#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs every component on its
# bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/bin

echo "== oxel_stats on this machine"
"$bin/oxel_stats"
echo "== registry_snapshot: record this machine, then the live report beside the replay of the recording"
recording=$(mktemp -d)
trap 'rm -rf "$recording"' EXIT
"$bin/registry_snapshot" -o "$recording/this-machine.json"
"$bin/oxel_stats" >"$recording/live.txt"
DEVICE_REGISTRY_SNAPSHOT="$recording/this-machine.json" "$bin/oxel_stats" >"$recording/replay.txt"
pr -m -t -e4 -w 172 <(echo "live report:"; cat "$recording/live.txt") \
  <(echo "replay of the recording:"; cat "$recording/replay.txt")
if cmp -s "$recording/live.txt" "$recording/replay.txt"; then
  echo "(the replay matches the live report)"
else
  echo "(the counters moved between the recording and the live report)"
fi
echo "== oxel_stats -e on the sample phone snapshot"
DEVICE_REGISTRY_SNAPSHOT=oxel_stats/samples/phone.json "$bin/oxel_stats" -e
echo "== settings_host on the teacher sample: show the pane, flip the browse-sync switch, show it again"
"$bin/settings_host" --world platform/settings_host/samples/teacher.json -c "show; toggle 1; show"
echo "== settings_host on the student sample: the recent activities, one activity, all of them, the privacy sheet"
"$bin/settings_host" --world platform/settings_host/samples/student_20.json \
  -c "show; tap 1; show; back; tap 9; show; link; show; done"
echo "== the same pane in German: the recent activities and one activity"
"$bin/settings_host" --lang de --world platform/settings_host/samples/student_20.json -c "show; tap 2; show"
echo "== quickpane_host with KinoroModule: tap record, wait 4 seconds, show"
"$bin/quickpane_host" -c "tap record; wait 4; show"
echo "== the same countdown spoken by espeak-ng into build/release/countdown.wav, each number at its second"
"$bin/quickpane_host" --speech-wav build/release/countdown.wav -c "tap record; wait 4"
