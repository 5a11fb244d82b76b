// The sequencer and mixer; silent until the score is written.
float song(float t)
{
    return 0.;
}
