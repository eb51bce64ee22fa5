/*
 * Gives the program its one global agent_network object.
 */
#include "program/src/agents/Agent_network.h"

Agent_network agent_network;
