// Placeholder so that the core library has a translation unit before its modules land.
namespace velk::core {
int coreVersion() { return 1; }
}  // namespace velk::core
