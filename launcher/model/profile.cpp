/*
 * Builds the starting profile with its one preset, and copies and compares profiles through the
 * record's own value semantics.
 */
#include "launcher/model/profile.h"

#include "launcher/model/identity.h"

namespace tovrik::launcher {

CharacterPreset default_character_preset() {
  CharacterPreset preset;
  preset.id = "char-default";
  preset.name = "Default Free-Roam";
  preset.model_hash = "";
  preset.notes = "Uses your current active character model on join.";
  return preset;
}

LauncherProfile default_profile() {
  LauncherProfile p;
  p.display_name = "Player";
  p.player_uid = new_hex_id();
  p.characters.push_back(default_character_preset());
  // Has to equal the id set in default_character_preset(), which is the only preset in the list at
  // this point; otherwise the selection would name nothing.
  p.selected_character_id = "char-default";
  p.runner_exe_path = "";
  p.runner_launch_args = "";
  p.install_mode = InstallMode::DxgiDll;
  p.host_config = default_host_config();
  p.auto_check_updates = true;
  return p;
}

LauncherProfile clone_profile(const LauncherProfile& profile) { return profile; }

bool profile_equal(const LauncherProfile& a, const LauncherProfile& b) { return a == b; }

}  // namespace tovrik::launcher
